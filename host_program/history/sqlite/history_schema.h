#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host_program/history/sqlite/sqlite_handle.h"

namespace loophost {

// Version 1 kept each record as its BLOB only; version 2 adds the seven
// values as REAL columns beside it, so any SQL tool can read them; version
// 3 adds the host that stored each entry, so the histories of several
// hosts can share one database and the same data id stays apart.
constexpr std::int64_t kHistorySchemaVersion = 3;
constexpr std::int64_t kFirstSchemaWithHost = 3;

// The columns both tables had before the host, in table order; in history
// the value columns follow them.
extern const char* const kHistoryColumns;
extern const char* const kAlarmColumns;

// Creates the schema in a new database and brings an older one to the
// current version in one transaction; the entries it holds get `host_name`
// as their host. Throws StoreError, leaving the file as it was, for a newer
// version or a database that is not loophost's.
void PrepareSchemaForWriting(SqliteDatabase& db, const std::string& path,
                             const std::string& host_name);

// Readers accept every version this program knows and return it; the same
// StoreError otherwise.
std::int64_t CheckSchemaReadable(SqliteDatabase& db, const std::string& path);

}  // namespace loophost
