#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sqlite_handle.h"

namespace loophost {

// Version 1 kept each record as its BLOB only; version 2 adds the seven
// values as REAL columns beside it, so any SQL tool can read them.
constexpr std::int64_t kHistorySchemaVersion = 2;

// The REAL column of the record's value k: "ai_22199" for the first.
std::string ValueColumn(unsigned k);

// What a value column holds for a value: NULL when it is not finite.
std::optional<double> StoredValue(float value);

// Creates the schema in a new database and brings a version-1 database to
// the current version in one transaction. Throws StoreError, leaving the
// file as it was, for a newer version or a database that is not loophost's.
void PrepareSchemaForWriting(SqliteDatabase& db, const std::string& path);

// Readers accept every version this program knows; the same StoreError
// otherwise.
void CheckSchemaReadable(SqliteDatabase& db, const std::string& path);

}  // namespace loophost
