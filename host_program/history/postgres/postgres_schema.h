#pragma once

#include <cstdint>

#include "host_program/history/postgres/postgres_connection.h"

namespace loophost {

// Version 1: history and alarms as in the SQLite store, with the host's
// name, and a run id and sequence number per entry that make a write once;
// version 2 adds the note on a record time the host's clock repeated or
// skipped, and the minute and hour summaries; version 3 keeps the
// summaries' times of min and max as offsets from the span's start, and
// adds the points, what each device's inputs say they measure.
constexpr std::int64_t kPostgresSchemaVersion = 3;
constexpr std::int64_t kFirstPostgresSchemaWithSummaryOffsets = 3;
constexpr std::int64_t kFirstPostgresSchemaWithPoints = 3;

// Creates the schema in an empty database, or brings an older one to the
// current version, in one transaction under an advisory lock, so hosts
// starting at once do it once; a host that finds a lock busy tries again
// for a bounded time. Throws
// StoreError, writing nothing, for a newer version or tables that are not
// loophost's.
void PreparePostgresSchema(PgConnection& connection);

// Readers accept every version this program knows and return it; the same
// StoreError otherwise.
std::int64_t CheckPostgresSchemaReadable(PgConnection& connection);

}  // namespace loophost
