#include "host_program/modules/postgres_module.h"
#include "host_program/history/postgres/postgres_history_store.h"
#include "host_program/history/postgres/postgres_uri_check.h"

extern "C" __attribute__((visibility("default"))) const loophost::PostgresModule*
loophost_postgres_module() {
  static const loophost::PostgresModule module{
      &loophost::LibpqUriProblem,
      &loophost::PostgresHistoryStore::OpenForWriting,
      &loophost::PostgresHistoryStore::OpenForReading,
  };
  return &module;
}
