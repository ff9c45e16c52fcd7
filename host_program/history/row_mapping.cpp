#include "host_program/history/row_mapping.h"

#include <limits>

#include "host_program/history/summaries/value_columns.h"

namespace loophost {
namespace {

// The record time a reader shows: its instant as the reader's local time
// with the offset, or the stored text when it has no instant.
std::optional<std::string> ShownRecordTime(LocalTextFormatter& local, const std::optional<std::string>& text,
                                           std::optional<std::int64_t> seconds) {
  if (seconds) return local.Text(*seconds);
  return text;
}

}  // namespace

std::optional<std::int64_t> StoredRow::OptionalInt(int column) const {
  if (IsNull(column)) return std::nullopt;
  return Int(column);
}

std::optional<double> StoredRow::OptionalReal(int column) const {
  if (IsNull(column)) return std::nullopt;
  return Real(column);
}

std::optional<std::string> StoredRow::OptionalText(int column) const {
  if (IsNull(column)) return std::nullopt;
  return Text(column);
}

HistoryEntry HistoryEntryOf(const StoredRow& row, LocalTextFormatter* local) {
  HistoryEntry entry;
  entry.id = row.Int(0);
  entry.data_id = static_cast<unsigned>(row.Int(1));
  entry.model = row.Text(2);
  entry.record_seconds = row.OptionalInt(4);
  if (local) entry.record_time = ShownRecordTime(*local, row.OptionalText(3), entry.record_seconds);
  entry.record_time_note = row.OptionalText(5);
  entry.stored_seconds = row.Int(6);
  if (local) entry.stored_at = local->Text(entry.stored_seconds);
  entry.record = row.Blob(7);
  entry.host = row.Text(8);
  return entry;
}

AlarmEntry AlarmEntryOf(const StoredRow& row, LocalTextFormatter& local) {
  AlarmEntry entry;
  entry.id = row.Int(0);
  entry.kind = row.Text(1);
  entry.data_id = static_cast<unsigned>(row.Int(2));
  entry.model = row.Text(3);
  entry.signal = row.Text(4);
  entry.signal_name = row.OptionalText(5);
  entry.alarm_id = row.OptionalText(6);
  entry.value = row.OptionalReal(7);
  entry.value_text = row.OptionalText(8);
  entry.message = row.OptionalText(9);
  entry.active = row.OptionalInt(10);
  entry.level = row.OptionalInt(11);
  entry.check_kind = row.OptionalInt(12);
  entry.stored_seconds = row.Int(14);
  entry.stored_at = local.Text(entry.stored_seconds);
  entry.host = row.Text(15);
  return entry;
}

PointEntry PointEntryOf(const StoredRow& row, LocalTextFormatter& local) {
  PointEntry point;
  point.host = row.Text(0);
  point.data_id = static_cast<unsigned>(row.Int(1));
  point.input = static_cast<std::uint32_t>(row.Int(2));
  point.name = row.OptionalText(3);
  point.unit = row.OptionalText(4);
  if (!row.IsNull(5)) point.unit_number = static_cast<std::uint32_t>(row.Int(5));
  point.read_seconds = row.Int(6);
  point.read_at = local.Text(point.read_seconds);
  return point;
}

SpanSummary SpanSummaryOf(const StoredRow& row, std::int64_t span, bool starts_only) {
  SpanSummary summary;
  summary.span = span;
  summary.start = row.Int(0);
  for (unsigned k = 0; !starts_only && k < kValueCount; ++k) {
    const int at = 1 + static_cast<int>(k * kSummaryStats);
    InputSummary& input = summary.inputs[k];
    input.count = row.Int(at);
    if (input.count == 0) continue;
    input.min = row.Real(at + 1);
    input.max = row.Real(at + 2);
    input.total = row.Real(at + 3) * static_cast<double>(input.count);
    input.min_seconds = summary.start + row.Int(at + 4);
    input.max_seconds = summary.start + row.Int(at + 5);
  }
  return summary;
}

void FoldSpanRow(const StoredRow& row, SummaryBuilder& summary) {
  StoredValues values;
  for (unsigned k = 0; k < kValueCount; ++k) values[k] = row.OptionalReal(1 + static_cast<int>(k));
  summary.Add(row.Int(0), values);
}

SummaryGroup SummaryGroupOf(const StoredRow& row) {
  return {static_cast<unsigned>(row.Int(0)), row.Int(1), row.Int(2)};
}

void WalkDevices(const std::optional<std::string>& host, const SameHostStep& same_host,
                 const NextHostStep& next_host, std::set<DeviceKey>& found) {
  std::optional<DeviceKey> at;
  const auto step = [&](const std::string& from, std::int64_t after) {
    at.reset();
    if (const std::optional<std::int64_t> data_id = same_host(from, after)) at = DeviceKey(from, *data_id);
    if (at || host) return;
    at = next_host(from);
  };
  // No host sorts before the empty text.
  step(host.value_or(""), host ? -1 : std::numeric_limits<std::int64_t>::max());
  for (; at; step(at->first, at->second)) found.insert(*at);
}

std::vector<HistoryDevice> HistoryDevicesOf(const std::set<DeviceKey>& found, const EntryFilter& filter,
                                            bool keeps_summaries, const std::set<DeviceKey>& waiting) {
  std::vector<HistoryDevice> devices;
  for (const auto& [host, data_id] : found) {
    const auto id = static_cast<unsigned>(data_id);
    if (!filter.data_id || id == *filter.data_id)
      devices.push_back({host, id, keeps_summaries && waiting.count({host, data_id}) == 0});
  }
  return devices;
}

}  // namespace loophost
