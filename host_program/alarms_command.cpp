/*
 * Implements the alarms command by giving QueryEntries its name, its help text and AlarmTable, the
 * function that turns the store's entries for a filter into rows of text.
 */
#include "commands.h"
#include "entry_query.h"
#include "report_line.h"

namespace loophost {
namespace {

// These overloads turn a missing value into an empty cell, so an absent text and an empty one look
// the same in the table.
std::string TextOf(const std::optional<std::string>& text) { return text.value_or(""); }
std::string TextOf(const std::optional<std::int64_t>& number) {
  return number ? std::to_string(*number) : "";
}
// Narrowed to float before formatting: a double that was widened from a float returns to exactly
// that float.
std::string TextOf(const std::optional<double>& value) {
  return value ? FloatText(static_cast<float>(*value)) : "";
}

EntryTable AlarmTable(HistoryStore& store, const EntryFilter& filter) {
  EntryTable table;
  // The cells below are matched to these names by position alone, so a new column needs its cell
  // at the same place in each row.
  table.columns = {"id",    "stored_at", "kind",    "data_id", "model",  "signal",
                   "signal_name", "alarm_id", "value", "value_text", "message", "active",
                   "level", "check_kind"};
  for (const AlarmEntry& entry : store.Alarms(filter))
    table.rows.push_back({std::to_string(entry.id), entry.stored_at, entry.kind,
                          std::to_string(entry.data_id), entry.model, entry.signal,
                          TextOf(entry.signal_name), TextOf(entry.alarm_id), TextOf(entry.value),
                          TextOf(entry.value_text), TextOf(entry.message), TextOf(entry.active),
                          TextOf(entry.level), TextOf(entry.check_kind)});
  return table;
}

}  // namespace

int AlarmsCommand(const std::vector<std::string>& args) {
  return QueryEntries(args, "alarms",
                      "Prints the stored alarm and change reports (CheckThreshold,\n"
                      "CheckThresholdBool, CheckAOReport calls); --from/--to select by the\n"
                      "time they were stored.",
                      AlarmTable);
}

}  // namespace loophost
