#pragma once

#include <cstdint>

#include "host_program/history/postgres/postgres_connection.h"

namespace loophost {

// Version 1: history and alarms as in the SQLite store, with the host's
// name, and a run id and sequence number per entry that make a write once.
constexpr std::int64_t kPostgresSchemaVersion = 1;

// Creates the schema in an empty database, in one transaction under an
// advisory lock, so hosts starting at once create it once. Throws
// StoreError, writing nothing, for a newer version or tables that are not
// loophost's.
void PreparePostgresSchema(PgConnection& connection);

// Readers accept every version this program knows; the same StoreError otherwise.
void CheckPostgresSchemaReadable(PgConnection& connection);

}  // namespace loophost
