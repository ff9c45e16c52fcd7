/*
 * Produces the history command's output as a table of text cells. HistoryCommand passes its
 * arguments, the help text and HistoryTable to QueryEntries; HistoryTable then needs only a store
 * and a filter to build the rows.
 */
#include "commands.h"
#include "entry_query.h"
#include "record_decoding.h"
#include "report_line.h"

namespace loophost {
namespace {

EntryTable HistoryTable(HistoryStore& store, const EntryFilter& filter) {
  EntryTable table;
  table.columns = {"id", "data_id", "model", "record_time", "stored_at"};
  for (unsigned k = 0; k < kValueCount; ++k) table.columns.push_back("value_" + std::to_string(k));
  table.columns.push_back("record_hex");
  for (const HistoryEntry& entry : store.History(filter)) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(entry.record.data());
    const auto length = static_cast<unsigned>(entry.record.size());
    const std::optional<DecodedRecord> record = DecodeRecord(bytes, length);
    // Cells are matched to table.columns by position, so a new column must go in at the same place
    // in both.
    std::vector<std::string> row = {std::to_string(entry.id), std::to_string(entry.data_id),
                                    entry.model, entry.record_time.value_or(""), entry.stored_at};
    // A record that does not decode still gets blank value cells, which keeps its hex under
    // record_hex.
    for (unsigned k = 0; k < kValueCount; ++k)
      row.push_back(record ? FloatText(record->values[k]) : "");
    row.push_back(ToHex(bytes, length));
    table.rows.push_back(std::move(row));
  }
  return table;
}

}  // namespace

int HistoryCommand(const std::vector<std::string>& args) {
  return QueryEntries(args, "history",
                      "Prints the stored history entries (one per reporting round) with the\n"
                      "seven values decoded from each record; --from/--to select by the\n"
                      "record's own time.",
                      HistoryTable);
}

}  // namespace loophost
