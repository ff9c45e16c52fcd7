#include "host_program/report/report_data.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "host_program/history/span_reading.h"
#include "host_program/history/stored_record.h"
#include "host_program/text/float_text.h"

namespace loophost {
namespace {

ChartMarker MarkerOf(const AlarmEntry& alarm, std::int64_t time, AlarmCounts& counts) {
  ChartMarker marker;
  marker.time = time;
  std::string what;
  if (alarm.kind == "threshold_bool") {
    const bool raised = alarm.active.value_or(0) != 0;
    marker.kind = raised ? ChartMarker::Kind::kRaised : ChartMarker::Kind::kCleared;
    ++(raised ? counts.raised : counts.cleared);
    what = std::string(raised ? "alarm raised: " : "alarm cleared: ") + alarm.signal +
           (alarm.alarm_id ? " (" + *alarm.alarm_id + ")" : "") + (alarm.message ? " " + *alarm.message : "");
  } else if (alarm.kind == "change_report") {
    marker.kind = ChartMarker::Kind::kChangeReport;
    ++counts.change_reports;
    what = "change report: " + alarm.signal;
  } else {
    marker.kind = ChartMarker::Kind::kThreshold;
    ++counts.threshold;
    what = "threshold check: " + alarm.signal + (alarm.signal_name ? " " + *alarm.signal_name : "");
  }
  if (alarm.value) what += " = " + FloatText(static_cast<float>(*alarm.value));
  marker.text = alarm.stored_at + " " + what;
  return marker;
}

// A span's records: its fullest input's count (an input's NaN values are not counted).
std::int64_t RecordsOf(const SpanSummary& span) {
  std::int64_t count = 0;
  for (const InputSummary& input : span.inputs) count = std::max(count, input.count);
  return count;
}

// Whether the raw rows of `hour` are all still kept. Retention deletes the
// oldest first: when a range's first hour's are, so are its later hours'.
bool RawComplete(HistoryReader& store, const HistoryDevice& device, const SpanSummary& hour) {
  EntryFilter rows;
  rows.host = device.host;
  rows.data_id = device.data_id;
  rows.from = hour.start;
  rows.to = hour.start + hour.span - 1;
  rows.times_as_text = false;
  std::int64_t kept = 0;
  store.VisitHistory(rows, [&](HistoryEntry&&) { ++kept; });
  return kept >= RecordsOf(hour);
}

// Whether the minutes of `hour` count all its records. Minute summaries
// are deleted the oldest first: when a range's first hour's do, so do
// all its later hours'.
bool MinutesComplete(HistoryReader& store, const HistoryDevice& device, const SpanSummary& hour) {
  SummaryFilter minutes;
  minutes.host = device.host;
  minutes.data_id = device.data_id;
  minutes.span = 60;
  minutes.first_start = hour.start;
  minutes.last_start = hour.start + hour.span - 60;
  std::array<std::int64_t, kValueCount> counts{};
  store.VisitSummaries(minutes, [&](SpanSummary&& minute) {
    for (unsigned k = 0; k < kValueCount; ++k) counts[k] += minute.inputs[k].count;
  });
  for (unsigned k = 0; k < kValueCount; ++k)
    if (counts[k] != hour.inputs[k].count) return false;
  return true;
}

}  // namespace

std::int64_t ChartSpan(HistoryReader& store, const HistoryDevice& device, const EntryFilter& filter) {
  if (!device.summarised) return 0;
  std::int64_t records = 0, end = 0;
  std::optional<SpanSummary> first;  // the first hour with records
  store.VisitSummaries(SummariesWithin(device, filter, 3600), [&](SpanSummary&& hour) {
    if (!first) first = hour;
    records += RecordsOf(hour);
    end = hour.start + hour.span;
  });
  if (!first) return 0;
  const std::int64_t width = end - first->start;
  const bool many = records > static_cast<std::int64_t>(kMaxPointsPerLine);
  if (many && width >= static_cast<std::int64_t>(kMaxBuckets) * 3600) return 3600;
  // Few enough to draw one by one, or buckets narrower than a minute: the
  // raw rows, while they are kept (history_keep_raw deletes the oldest first).
  if (!(many && width >= static_cast<std::int64_t>(kMaxBuckets) * 60) && RawComplete(store, device, *first))
    return 0;
  // Minutes kept for less time than hours: where the range's are gone, its hours draw it all.
  return MinutesComplete(store, device, *first) ? 60 : 3600;
}

std::vector<DeviceReport> ReadDeviceReports(HistoryReader& store, const EntryFilter& filter,
                                            std::int64_t gap_seconds) {
  struct Device {
    DeviceReport report;
    std::unique_ptr<SeriesBuilder> builder;
  };
  std::map<std::pair<std::string, unsigned>, Device> devices;  // those with an entry or summary
  const auto device_of = [&](const std::string& host, unsigned data_id) -> Device& {
    Device& device = devices[{host, data_id}];
    if (!device.builder) {
      device.builder = std::make_unique<SeriesBuilder>(gap_seconds);
      device.report.host = host;
      device.report.data_id = data_id;
    }
    return device;
  };
  const auto raw = [&](HistoryEntry&& entry) {
    Device& device = device_of(entry.host, entry.data_id);
    device.report.model = entry.model;
    const std::optional<std::array<float, kValueCount>> values = StoredRecordValues(entry.record);
    if (!values || !entry.record_seconds) {
      ++device.report.without_time;
      return;
    }
    device.builder->Add(*entry.record_seconds, *values);
  };
  EntryFilter chart = filter;
  chart.times_as_text = false;
  const std::vector<HistoryDevice> found = store.Devices(filter);
  std::vector<std::int64_t> spans;
  spans.reserve(found.size());
  for (const HistoryDevice& device : found) spans.push_back(ChartSpan(store, device, chart));
  if (std::all_of(spans.begin(), spans.end(), [](std::int64_t span) { return span == 0; })) {
    // Raw rows only: one pass over the selection, in storing order.
    store.VisitHistory(chart, raw);
  } else {
    for (std::size_t i = 0; i < found.size(); ++i) {
      const HistoryDevice& device = found[i];
      if (spans[i] == 0) {
        EntryFilter rows = chart;
        rows.host = device.host;
        rows.data_id = device.data_id;
        store.VisitHistory(rows, raw);
        continue;
      }
      // Hours hide the gaps inside them: their minutes tell where they are.
      std::vector<Gap> gaps;
      std::vector<std::int64_t> starts;
      if (spans[i] > 60) {
        SummaryFilter minutes = SummariesWithin(device, chart, spans[i]);
        minutes.span = 60;
        if (minutes.last_start) *minutes.last_start += spans[i] - 60;
        minutes.starts_only = true;
        store.VisitSummaries(minutes, [&](SpanSummary&& minute) { starts.push_back(minute.start); });
        gaps = SpanGaps(starts, 60, gap_seconds);
      }
      auto next_gap = gaps.begin();
      // Hours before the first minute kept tell their gaps themselves.
      const std::int64_t first_minute =
          starts.empty() ? std::numeric_limits<std::int64_t>::max() : starts.front();
      VisitDeviceHistory(
          store, device, chart, spans[i],
          [&](SpanSummary&& summary) {
            std::vector<Gap> within;
            for (; next_gap != gaps.end() && next_gap->to < summary.start + summary.span; ++next_gap)
              if (next_gap->to >= summary.start) within.push_back(*next_gap);
            device_of(device.host, device.data_id)
                .builder->AddSummary(summary,
                                     spans[i] > 60 && summary.start >= first_minute ? &within : nullptr);
          },
          raw);
    }
  }

  store.VisitAlarms(filter, [&](AlarmEntry&& alarm) {
    const auto found = devices.find({alarm.host, alarm.data_id});
    if (found == devices.end()) return;
    DeviceReport& report = found->second.report;
    report.markers.push_back(MarkerOf(alarm, alarm.stored_seconds, report.alarms));
  });

  for (const PointEntry& point : store.Points(filter)) {
    const auto found = devices.find({point.host, point.data_id});
    if (found == devices.end()) continue;
    for (unsigned k = 0; k < kValueCount; ++k)
      if (InputInstance(k) == point.input)
        found->second.report.points[k] = {point.name.value_or(""), point.unit.value_or(""),
                                          point.unit_number};
  }

  std::vector<DeviceReport> reports;
  for (auto& [key, device] : devices) {
    device.report.series = device.builder->Finish();
    reports.push_back(std::move(device.report));
  }
  return reports;
}

}  // namespace loophost
