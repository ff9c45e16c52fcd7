#include <cmath>

#include "host_program/commands/commands.h"
#include "host_program/history/value_columns.h"
#include "host_program/query/entry_query.h"
#include "host_program/query/span_table.h"
#include "host_program/text/float_text.h"
#include "host_program/text/record_decoding.h"

namespace loophost {
namespace {

EntryField ValueField(const std::optional<DecodedRecord>& record, unsigned k) {
  if (!record) return EntryField::Null();
  const float value = record->values[k];
  // The table shows "nan" or "inf"; JSON has no such number.
  return std::isfinite(value) ? EntryField::Number(FloatText(value))
                              : EntryField{EntryField::Kind::kNull, FloatText(value)};
}

EntryTable EntryRows(HistoryStore& store, const EntryFilter& filter, bool raw) {
  EntryTable table;
  table.columns = {"id", "data_id", "model", "record_time", "stored_at"};
  for (unsigned k = 0; k < kValueCount; ++k) table.columns.push_back(ValueColumn(k));
  if (raw) table.columns.push_back("record_hex");
  // After them, so the earlier columns keep their places; the host last.
  table.columns.push_back("record_time_note");
  table.columns.push_back("host");
  store.VisitHistory(filter, [&](HistoryEntry&& entry) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(entry.record.data());
    const auto length = static_cast<unsigned>(entry.record.size());
    const std::optional<DecodedRecord> record = DecodeRecord(bytes, length);
    std::vector<EntryField> row = {
        EntryField::Number(std::to_string(entry.id)),
        EntryField::Number(std::to_string(entry.data_id)), EntryField::Text(entry.model),
        entry.record_time ? EntryField::Text(*entry.record_time) : EntryField::Null(),
        EntryField::Text(entry.stored_at)};
    for (unsigned k = 0; k < kValueCount; ++k) row.push_back(ValueField(record, k));
    if (raw) row.push_back(EntryField::Text(ToHex(bytes, length)));
    row.push_back(entry.record_time_note ? EntryField::Text(*entry.record_time_note) : EntryField::Null());
    row.push_back(EntryField::Text(entry.host));
    table.rows.push_back(std::move(row));
  });
  return table;
}

EntryTable HistoryTable(HistoryStore& store, const EntryFilter& filter, const ParsedOptions& options) {
  const std::optional<std::string> every = options.Value("every");
  if (!every) return EntryRows(store, filter, options.Has("raw"));
  if (options.Has("raw")) throw UsageError("give --raw or --every, not both");
  return SpanTable(store, filter, ParseEvery(*every));
}

}  // namespace

int HistoryCommand(const std::vector<std::string>& args) {
  return QueryEntries(
      args, {"history",
             "Prints the stored history entries (one per reporting round) with the\n"
             "seven values decoded from each record, under their analog-input numbers;\n"
             "--from/--to select by the record's own time. With --every, one row per\n"
             "device and minute or hour instead: each input's count, min, max, mean\n"
             "and the times of its min and max.",
             {{"raw", "", "also show each record's bytes in hex"},
              {"every", "1m|1h", "one row per device and minute (1m) or hour (1h) instead of each entry"}},
             HistoryTable});
}

}  // namespace loophost
