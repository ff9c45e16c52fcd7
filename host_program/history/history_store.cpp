#include "host_program/history/history_store.h"

#include "host_program/text/utf8.h"

namespace loophost {

std::vector<HistoryEntry> HistoryReader::History(const EntryFilter& filter) {
  std::vector<HistoryEntry> entries;
  VisitHistory(filter, [&](HistoryEntry&& entry) { entries.push_back(std::move(entry)); });
  return entries;
}

std::vector<AlarmEntry> HistoryReader::Alarms(const EntryFilter& filter) {
  std::vector<AlarmEntry> entries;
  VisitAlarms(filter, [&](AlarmEntry&& entry) { entries.push_back(std::move(entry)); });
  return entries;
}

std::optional<std::string> UnstorableText(const std::string& model, const AlarmEntry* alarm) {
  if (!IsStorableText(model)) return std::string("model");
  if (!alarm) return std::nullopt;
  const std::pair<const char*, const std::string*> texts[] = {{"kind", &alarm->kind},
                                                              {"signal", &alarm->signal}};
  for (const auto& text : texts)
    if (!IsStorableText(*text.second)) return std::string(text.first);
  const std::pair<const char*, const std::optional<std::string>*> optional_texts[] = {
      {"signal_name", &alarm->signal_name},
      {"alarm_id", &alarm->alarm_id},
      {"value_text", &alarm->value_text},
      {"message", &alarm->message}};
  for (const auto& text : optional_texts)
    if (*text.second && !IsStorableText(**text.second)) return std::string(text.first);
  return std::nullopt;
}

std::optional<std::string> UnstorableText(const PointEntry& point) {
  const std::pair<const char*, const std::optional<std::string>*> texts[] = {{"name", &point.name},
                                                                             {"unit", &point.unit}};
  for (const auto& text : texts)
    if (*text.second && !IsStorableText(**text.second)) return std::string(text.first);
  return std::nullopt;
}

}  // namespace loophost
