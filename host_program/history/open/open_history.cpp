#include "host_program/history/open/open_history.h"

#include "host_program/config/postgres_uri.h"
#include "host_program/history/postgres/postgres_history_store.h"
#include "host_program/history/sqlite/sqlite_history_store.h"

namespace loophost {

std::unique_ptr<HistoryStore> OpenHistoryForWriting(const std::string& location,
                                                    const std::string& host_name) {
  return IsPostgresUri(location) ? PostgresHistoryStore::OpenForWriting(location, host_name)
                                 : SqliteHistoryStore::OpenForWriting(location, host_name);
}

std::unique_ptr<HistoryStore> OpenHistoryForReading(const std::string& location) {
  return IsPostgresUri(location) ? PostgresHistoryStore::OpenForReading(location)
                                 : SqliteHistoryStore::OpenForReading(location);
}

}  // namespace loophost
