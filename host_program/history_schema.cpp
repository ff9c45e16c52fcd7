#include "history_schema.h"

#include <sqlite3.h>

#include <cmath>

#include "record_decoding.h"

namespace loophost {
namespace {

constexpr const char* kVersion1Tables = R"sql(
CREATE TABLE history(
  id INTEGER PRIMARY KEY,
  data_id INTEGER NOT NULL,
  model TEXT NOT NULL,
  record_time TEXT,
  stored_at TEXT NOT NULL,
  record BLOB NOT NULL);
CREATE INDEX history_by_device_time ON history(data_id, record_time);
CREATE TABLE alarms(
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  data_id INTEGER NOT NULL,
  model TEXT NOT NULL,
  signal TEXT NOT NULL,
  signal_name TEXT,
  alarm_id TEXT,
  value REAL,
  value_text TEXT,
  message TEXT,
  active INTEGER,
  level INTEGER,
  check_kind INTEGER,
  stored_at TEXT NOT NULL);
CREATE INDEX alarms_by_device_time ON alarms(data_id, stored_at);
)sql";

constexpr const char* kRecordValueFunction = "loophost_record_value";

// loophost_record_value(record, k): value k of a 39-byte record as its
// column stores it, NULL for any other BLOB.
void RecordValue(sqlite3_context* context, int, sqlite3_value** arguments) {
  const auto* data = static_cast<const unsigned char*>(sqlite3_value_blob(arguments[0]));
  const auto length = static_cast<unsigned>(sqlite3_value_bytes(arguments[0]));
  const int k = sqlite3_value_int(arguments[1]);
  const std::optional<DecodedRecord> record = DecodeRecord(data, length);
  if (!record || k < 0 || k >= static_cast<int>(kValueCount)) {
    sqlite3_result_null(context);
    return;
  }
  const std::optional<double> value = StoredValue(record->values[static_cast<unsigned>(k)]);
  if (value) sqlite3_result_double(context, *value);
  else sqlite3_result_null(context);
}

// The version-2 columns added to version 1's history table, then filled
// from the BLOBs: a new database takes the same steps, so both end alike.
std::string Version2Steps() {
  std::string add;
  std::string fill = "UPDATE history SET ";
  for (unsigned k = 0; k < kValueCount; ++k) {
    add += "ALTER TABLE history ADD COLUMN " + ValueColumn(k) + " REAL;\n";
    fill += (k > 0 ? ", " : "") + ValueColumn(k) + " = " + kRecordValueFunction + "(record, " +
            std::to_string(k) + ")";
  }
  return add + fill + ";\n";
}

std::string VersionPragma() {
  return "PRAGMA user_version = " + std::to_string(kHistorySchemaVersion) + ";\n";
}

[[noreturn]] void Refuse(const std::string& path, std::int64_t version) {
  if (version > kHistorySchemaVersion)
    throw StoreError("history database " + path + ": schema version " + std::to_string(version) +
                     " is newer than this loophost reads (up to " +
                     std::to_string(kHistorySchemaVersion) + "); use a newer loophost");
  throw StoreError("history database " + path + ": not a loophost history database (schema " +
                   std::to_string(version) + ")");
}

// What brings a database of this version to the current one.
std::string StepsFrom(std::int64_t version) {
  const std::string steps = Version2Steps() + VersionPragma();
  return version == 0 ? kVersion1Tables + steps : steps;
}

void RegisterRecordValue(SqliteDatabase& db) {
  if (sqlite3_create_function_v2(db.Handle(), kRecordValueFunction, 2,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, RecordValue,
                                 nullptr, nullptr, nullptr) != SQLITE_OK)
    db.Fail("cannot register " + std::string(kRecordValueFunction));
}

}  // namespace

std::string ValueColumn(unsigned k) { return "ai_" + std::to_string(InputInstance(k)); }

std::optional<double> StoredValue(float value) {
  if (!std::isfinite(value)) return std::nullopt;
  return static_cast<double>(value);
}

void PrepareSchemaForWriting(SqliteDatabase& db, const std::string& path) {
  RegisterRecordValue(db);
  // Checked under the write lock, so two writers opening one old file at
  // once upgrade it once.
  db.Execute("BEGIN IMMEDIATE");
  try {
    const std::int64_t version = db.QueryInteger("PRAGMA user_version");
    const bool foreign =
        version == 0 && db.QueryInteger("SELECT count(*) FROM sqlite_master") != 0;
    if (foreign || version < 0 || version > kHistorySchemaVersion) Refuse(path, version);
    if (version != kHistorySchemaVersion) db.Execute(StepsFrom(version).c_str());
    db.Execute("COMMIT");
  } catch (...) {
    // Without a throw of its own: the first error is the one to tell.
    sqlite3_exec(db.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void CheckSchemaReadable(SqliteDatabase& db, const std::string& path) {
  const std::int64_t version = db.QueryInteger("PRAGMA user_version");
  if (version < 1 || version > kHistorySchemaVersion) Refuse(path, version);
}

}  // namespace loophost
