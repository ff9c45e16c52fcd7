#include "host_program/commands/commands.h"
#include "host_program/query/entry_query.h"
#include "host_program/text/float_text.h"

namespace loophost {
namespace {

EntryField FieldOf(const std::optional<std::string>& text) {
  return text ? EntryField::Text(*text) : EntryField::Null();
}
EntryField FieldOf(const std::optional<std::int64_t>& number) {
  return number ? EntryField::Number(std::to_string(*number)) : EntryField::Null();
}
EntryField FieldOf(const std::optional<double>& value) {
  // Narrowed to float first, so a stored 0.10000000149011612 is formatted as the float 0.1f and
  // not with the digits of a double.
  return value ? EntryField::Number(FloatText(static_cast<float>(*value))) : EntryField::Null();
}

EntrySource AlarmTable(HistoryReader& store, const EntryFilter& filter, const ParsedOptions&) {
  EntrySource source;
  source.columns = {"id",          "stored_at",  "kind",  "data_id",    "model",   "signal",
                    "signal_name", "alarm_id",   "value", "value_text", "message", "active",
                    "level",       "check_kind", "host"};  // host last: the others keep their places
  source.rows = [&store, filter](const RowVisitor& visit) {
    store.VisitAlarms(filter, [&](AlarmEntry&& entry) {
      visit({EntryField::Number(std::to_string(entry.id)), EntryField::Text(entry.stored_at),
             EntryField::Text(entry.kind), EntryField::Number(std::to_string(entry.data_id)),
             EntryField::Text(entry.model), EntryField::Text(entry.signal), FieldOf(entry.signal_name),
             FieldOf(entry.alarm_id), FieldOf(entry.value), FieldOf(entry.value_text), FieldOf(entry.message),
             FieldOf(entry.active), FieldOf(entry.level), FieldOf(entry.check_kind),
             EntryField::Text(entry.host)});
    });
  };
  return source;
}

}  // namespace

int AlarmsCommand(const std::vector<std::string>& args) {
  return QueryEntries(args, {"alarms",
                             "Prints the stored alarm and change reports (CheckThreshold,\n"
                             "CheckThresholdBool, CheckAOReport calls); --from/--to select by the\n"
                             "time they were stored.",
                             {},
                             AlarmTable});
}

}  // namespace loophost
