/*
 * Gathers into one vector the entries that VisitHistory hands over singly, in the order visited.
 */
#include "host_program/history/history_store.h"

namespace loophost {

std::vector<HistoryEntry> HistoryStore::History(const EntryFilter& filter) {
  std::vector<HistoryEntry> entries;
  VisitHistory(filter, [&](HistoryEntry&& entry) { entries.push_back(std::move(entry)); });
  return entries;
}

}  // namespace loophost
