#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "bacnet/codec/engineering_units.h"
#include "host_program/commands/commands.h"
#include "host_program/history/stored_record.h"
#include "host_program/history/summaries/value_columns.h"
#include "host_program/query/entry_query.h"
#include "host_program/query/span_table.h"
#include "host_program/text/float_text.h"

namespace loophost {
namespace {

EntryField ValueField(const std::optional<std::array<float, kValueCount>>& values, unsigned k) {
  if (!values) return EntryField::Null();
  const float value = (*values)[k];
  // The table shows "nan" or "inf"; JSON has no such number.
  return std::isfinite(value) ? EntryField::Number(FloatText(value))
                              : EntryField{EntryField::Kind::kNull, FloatText(value)};
}

// The options that add columns, as given.
struct ExtraColumns {
  bool raw = false;    // --raw
  bool names = false;  // --names
};

EntryField TextOrNull(const std::optional<std::string>& text) {
  return text ? EntryField::Text(*text) : EntryField::Null();
}

// Each device's points by host and data id, each input's at its element.
using DevicePoints =
    std::map<std::pair<std::string, unsigned>, std::array<std::optional<PointEntry>, kValueCount>>;

DevicePoints PointsByDevice(HistoryReader& store, const EntryFilter& filter) {
  DevicePoints points;
  for (PointEntry& point : store.Points(filter))
    for (unsigned k = 0; k < kValueCount; ++k)
      if (InputInstance(k) == point.input) {
        points[{point.host, point.data_id}][k] = std::move(point);
        break;
      }
  return points;
}

EntryRow RowOf(const HistoryEntry& entry, const DevicePoints& points, const ExtraColumns& extra) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(entry.record.data());
  const auto length = static_cast<unsigned>(entry.record.size());
  const std::optional<std::array<float, kValueCount>> record = StoredRecordValues(entry.record);
  std::vector<EntryField> row = {
      EntryField::Number(std::to_string(entry.id)), EntryField::Number(std::to_string(entry.data_id)),
      EntryField::Text(entry.model),
      entry.record_time ? EntryField::Text(*entry.record_time) : EntryField::Null(),
      EntryField::Text(entry.stored_at)};
  for (unsigned k = 0; k < kValueCount; ++k) row.push_back(ValueField(record, k));
  if (extra.raw) row.push_back(EntryField::Text(ToHex(bytes, length)));
  row.push_back(TextOrNull(entry.record_time_note));
  row.push_back(EntryField::Text(entry.host));
  if (extra.names) {
    const auto device = points.find({entry.host, entry.data_id});
    for (unsigned k = 0; k < kValueCount; ++k) {
      const bool known = device != points.end() && device->second[k];
      row.push_back(TextOrNull(known ? device->second[k]->name : std::nullopt));
      row.push_back(known && device->second[k]->unit
                        ? EntryField::Text(*device->second[k]->unit,
                                           bacnet::LabelUnitsText(device->second[k]->unit_number,
                                                                  *device->second[k]->unit))
                        : EntryField::Null());
    }
  }
  return row;
}

EntrySource EntryRows(HistoryReader& store, const EntryFilter& filter, const ExtraColumns& extra) {
  EntrySource source;
  source.columns = {"id", "data_id", "model", "record_time", "stored_at"};
  for (unsigned k = 0; k < kValueCount; ++k) source.columns.push_back(ValueColumn(k));
  if (extra.raw) source.columns.push_back("record_hex");
  // After them, so the earlier columns keep their places; the host, then
  // the names.
  source.columns.push_back("record_time_note");
  source.columns.push_back("host");
  if (extra.names)
    for (unsigned k = 0; k < kValueCount; ++k) {
      source.columns.push_back(ValueColumn(k) + "_name");
      source.columns.push_back(ValueColumn(k) + "_unit");
    }
  source.rows = [&store, filter, extra](const RowVisitor& visit) {
    // Read before the entries: the store is locked while it hands them out.
    const DevicePoints points = extra.names ? PointsByDevice(store, filter) : DevicePoints();
    store.VisitHistory(filter, [&](HistoryEntry&& entry) { visit(RowOf(entry, points, extra)); });
  };
  return source;
}

EntrySource HistoryTable(HistoryReader& store, const EntryFilter& filter, const ParsedOptions& options) {
  const std::optional<std::string> every = options.Value("every");
  if (!every) return EntryRows(store, filter, ExtraColumns{options.Has("raw"), options.Has("names")});
  if (options.Has("raw")) throw UsageError("give --raw or --every, not both");
  if (options.Has("names")) throw UsageError("give --names or --every, not both");
  return SpanTable(store, filter, ParseEvery(*every));
}

}  // namespace

int HistoryCommand(const std::vector<std::string>& args) {
  return QueryEntries(
      args, {"history",
             "Prints the stored history entries (one per reporting round) with the\n"
             "seven values decoded from each record, under their analog-input numbers;\n"
             "--from/--to select by the record's own time. --names adds each input's\n"
             "name and unit (ai_22199_name, ai_22199_unit, ...), as its device told them.\n"
             "With --every, one row per device and minute or hour instead: each input's\n"
             "count, min, max, mean and the times of its min and max.",
             {{"raw", "", "also show each record's bytes in hex"},
              {"names", "", "also show each input's name and unit, as its device told them"},
              {"every", "1m|1h", "one row per device and minute (1m) or hour (1h) instead of each entry"}},
             HistoryTable});
}

}  // namespace loophost
