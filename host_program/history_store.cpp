/*
 * Chooses the storage behind a history location: a string that IsPostgresUri accepts opens the
 * PostgreSQL store, and any other string is taken as a SQLite path.
 */
#include "history_store.h"

#include "postgres_history_store.h"
#include "postgres_uri.h"
#include "sqlite_history_store.h"

namespace loophost {

std::unique_ptr<HistoryStore> HistoryStore::OpenForWriting(const std::string& location,
                                                           const std::string& host_name) {
  return IsPostgresUri(location) ? PostgresHistoryStore::OpenForWriting(location, host_name)
                                 : SqliteHistoryStore::OpenForWriting(location, host_name);
}

std::unique_ptr<HistoryStore> HistoryStore::OpenForReading(const std::string& location) {
  return IsPostgresUri(location) ? PostgresHistoryStore::OpenForReading(location)
                                 : SqliteHistoryStore::OpenForReading(location);
}

std::vector<HistoryEntry> HistoryStore::History(const EntryFilter& filter) {
  std::vector<HistoryEntry> entries;
  // VisitHistory hands each entry over as an rvalue, so it is moved into the list, which holds the
  // whole result in memory.
  VisitHistory(filter, [&](HistoryEntry&& entry) { entries.push_back(std::move(entry)); });
  return entries;
}

}  // namespace loophost
