#include "host_program/report/report_data.h"

#include <map>
#include <memory>
#include <utility>

#include "host_program/text/float_text.h"
#include "host_program/text/record_decoding.h"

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
           (alarm.alarm_id ? " (" + *alarm.alarm_id + ")" : "") +
           (alarm.message ? " " + *alarm.message : "");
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

}  // namespace

std::vector<DeviceReport> ReadDeviceReports(HistoryStore& store, const EntryFilter& filter,
                                            std::int64_t gap_seconds) {
  struct Device {
    DeviceReport report;
    std::unique_ptr<SeriesBuilder> builder;
  };
  std::map<std::pair<std::string, unsigned>, Device> devices;
  EntryFilter chart = filter;
  chart.times_as_text = false;
  store.VisitHistory(chart, [&](HistoryEntry&& entry) {
    Device& device = devices[{entry.host, entry.data_id}];
    if (!device.builder) {
      device.builder = std::make_unique<SeriesBuilder>(gap_seconds);
      device.report.host = entry.host;
      device.report.data_id = entry.data_id;
    }
    device.report.model = entry.model;
    const std::optional<DecodedRecord> record =
        DecodeRecord(reinterpret_cast<const unsigned char*>(entry.record.data()),
                     static_cast<unsigned>(entry.record.size()));
    if (!record || !entry.record_seconds) {
      ++device.report.without_time;
      return;
    }
    device.builder->Add(*entry.record_seconds, record->values);
  });

  for (const AlarmEntry& alarm : store.Alarms(filter)) {
    const auto found = devices.find({alarm.host, alarm.data_id});
    if (found == devices.end()) continue;
    DeviceReport& report = found->second.report;
    report.markers.push_back(MarkerOf(alarm, alarm.stored_seconds, report.alarms));
  }

  for (PointEntry& point : store.Points(filter)) {
    const auto found = devices.find({point.host, point.data_id});
    if (found == devices.end()) continue;
    for (unsigned k = 0; k < kValueCount; ++k)
      if (InputInstance(k) == point.input) found->second.report.points[k] = std::move(point);
  }

  std::vector<DeviceReport> reports;
  for (auto& [key, device] : devices) {
    device.report.series = device.builder->Finish();
    reports.push_back(std::move(device.report));
  }
  return reports;
}

}  // namespace loophost
