#include "host_program/history/open/open_history.h"

#include <stdexcept>

#include "host_program/modules/postgres_module.h"
#include "host_program/modules/postgres_uri.h"
#include "host_program/history/sqlite/sqlite_history_store.h"
#include "host_program/history/store_error.h"

namespace loophost {
namespace {

// Turns a loading failure into a StoreError, so it reaches callers like other history errors.
const PostgresModule& Postgres() {
  try {
    return LoadPostgresModule();
  } catch (const std::runtime_error& error) {
    throw StoreError(std::string("history database: ") + error.what());
  }
}

}  // namespace

std::unique_ptr<HistoryStore> OpenHistoryForWriting(const std::string& location,
                                                    const std::string& host_name) {
  return IsPostgresUri(location) ? Postgres().open_for_writing(location, host_name)
                                 : SqliteHistoryStore::OpenForWriting(location, host_name);
}

std::unique_ptr<HistoryReader> OpenHistoryForReading(const std::string& location) {
  return IsPostgresUri(location) ? Postgres().open_for_reading(location)
                                 : SqliteHistoryStore::OpenForReading(location);
}

}  // namespace loophost
