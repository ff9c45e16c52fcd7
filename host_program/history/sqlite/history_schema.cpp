#include "host_program/history/sqlite/history_schema.h"

#include <sqlite3.h>

#include "host_program/history/sqlite/local_time_functions.h"
#include "host_program/history/stored_record.h"
#include "host_program/history/summaries/value_columns.h"

namespace loophost {
namespace {

// The value columns get their names from ValueColumn, as do the insert and select texts, so the
// three stay matched. The record time and its seconds may be NULL, since a record may carry no
// usable time, but the storing time is required. The index fits lookups that fix host and data_id
// and then range over record_seconds or take its maximum.
std::string HistoryTable() {
  std::string values;
  for (unsigned k = 0; k < kValueCount; ++k) values += ",\n  " + ValueColumn(k) + " REAL";
  return "CREATE TABLE history(\n"
         "  id INTEGER PRIMARY KEY,\n"
         "  data_id INTEGER NOT NULL,\n"
         "  model TEXT NOT NULL,\n"
         "  record_time TEXT,\n"
         "  stored_at TEXT NOT NULL,\n"
         "  record BLOB NOT NULL" +
         values +
         ",\n  host TEXT NOT NULL,\n"
         "  record_seconds INTEGER,\n"
         "  record_time_note TEXT,\n"
         "  stored_seconds INTEGER NOT NULL);\n"
         "CREATE INDEX history_by_host_device_time ON history(host, data_id, record_seconds);\n";
}

// The index runs on stored_seconds because an alarm has no record time of its own.
constexpr const char* kAlarmTable = R"sql(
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
  stored_at TEXT NOT NULL,
  host TEXT NOT NULL,
  stored_seconds INTEGER NOT NULL);
CREATE INDEX alarms_by_host_device_time ON alarms(host, data_id, stored_seconds);
)sql";

// One row a span: the summary of every input beside each other; the
// offsets take a byte or two where instants took four or more.
std::string SummariesTable() {
  std::string columns;
  for (unsigned k = 0; k < kValueCount; ++k)
    for (unsigned stat = 0; stat < kSummaryStats; ++stat)
      columns += ",\n  " + SummaryColumn(k, stat) +
                 (stat == 0 ? " INTEGER NOT NULL" : stat < kFirstSummaryOffset ? " REAL" : " INTEGER");
  return "CREATE TABLE summaries(\n"
         "  host TEXT NOT NULL,\n"
         "  data_id INTEGER NOT NULL,\n"
         "  span INTEGER NOT NULL,\n"
         "  start_seconds INTEGER NOT NULL" +
         columns + ",\n  PRIMARY KEY (host, data_id, span, start_seconds)) WITHOUT ROWID;\n";
}

std::string SummaryTable() {
  return SummariesTable() +
         "CREATE TABLE summary_backfill(\n"
         "  host TEXT NOT NULL,\n"
         "  data_id INTEGER NOT NULL,\n"
         "  next_seconds INTEGER NOT NULL,\n"
         "  end_seconds INTEGER NOT NULL,\n"
         "  PRIMARY KEY (host, data_id));\n";
}

// One row a device's input, replaced when it is read again.
constexpr const char* kPointsTable = R"sql(
CREATE TABLE points(
  host TEXT NOT NULL,
  data_id INTEGER NOT NULL,
  input INTEGER NOT NULL,
  name TEXT,
  unit TEXT,
  unit_number INTEGER,
  read_at TEXT NOT NULL,
  read_seconds INTEGER NOT NULL,
  PRIMARY KEY (host, data_id, input)) WITHOUT ROWID;
)sql";

constexpr const char* kRecordValueFunction = "loophost_record_value";

// loophost_record_value(record, k): value k of a 39-byte record as its
// column stores it, NULL for any other BLOB.
void RecordValue(sqlite3_context* context, int, sqlite3_value** arguments) {
  const auto* data = static_cast<const unsigned char*>(sqlite3_value_blob(arguments[0]));
  const auto length = static_cast<unsigned>(sqlite3_value_bytes(arguments[0]));
  const int k = sqlite3_value_int(arguments[1]);
  const std::optional<std::array<float, kValueCount>> record =
      StoredRecordValues(std::string_view(reinterpret_cast<const char*>(data), length));
  if (!record || k < 0 || k >= static_cast<int>(kValueCount)) {
    sqlite3_result_null(context);
    return;
  }
  const std::optional<double> value = StoredValue((*record)[static_cast<unsigned>(k)]);
  if (value) sqlite3_result_double(context, *value);
  else sqlite3_result_null(context);
}

// SQL functions belong to the connection and not to the file, so this is needed on each connection
// that may upgrade a version 1 file.
void RegisterRecordValue(SqliteDatabase& db) {
  if (sqlite3_create_function_v2(db.Handle(), kRecordValueFunction, 2,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, RecordValue,
                                 nullptr, nullptr, nullptr) != SQLITE_OK)
    db.Fail("cannot register " + std::string(kRecordValueFunction));
}

std::string VersionPragma() {
  return "PRAGMA user_version = " + std::to_string(kHistorySchemaVersion) + ";\n";
}

void CreateTables(SqliteDatabase& db) {
  db.Execute((HistoryTable() + kAlarmTable + SummaryTable() + kPointsTable + VersionPragma()).c_str());
}

// The local texts of an older file as a reader of it takes them.
constexpr const char* kOldStoredSeconds = "loophost_stored_seconds(stored_at)";
// A record's local text is resolved to the instant nearest the one at which it was stored, which
// settles an hour the clock repeated.
const std::string kOldRecordSeconds =
    std::string("loophost_record_seconds(record_time, ") + kOldStoredSeconds + ")";

// Versions 1 to 3 to the tables of now but the points. SQLite adds a NOT NULL column only with a constant
// default, and the host is the configuration's, so it is bound, never
// written into SQL text: the old tables are copied into new ones, ids kept
// and in their order (an hour the clock repeated is told apart by it).
// Version 1 had no value columns; they are filled from the BLOBs as a new
// entry's would be.
void CopyIntoCurrentTables(SqliteDatabase& db, std::int64_t version, const std::string& host_name) {
  // The old tables' indexes go with them; those of version 3 have the new names.
  db.Execute("ALTER TABLE history RENAME TO old_history; ALTER TABLE alarms RENAME TO old_alarms;"
             "DROP INDEX IF EXISTS history_by_host_device_time;"
             "DROP INDEX IF EXISTS alarms_by_host_device_time;");
  db.Execute((HistoryTable() + kAlarmTable + SummaryTable()).c_str());
  const bool has_host = version >= kFirstSchemaWithHost;
  const std::string host = has_host ? "host" : "?1";
  const std::string stored_at = std::string("loophost_with_offset(stored_at, ") + kOldStoredSeconds + ")";
  std::string columns = "id, data_id, model, record_time, stored_at, record";
  std::string sources = "id, data_id, model, loophost_with_offset(record_time, " +
                        std::string(kOldStoredSeconds) + "), " + stored_at + ", record";
  for (unsigned k = 0; k < kValueCount; ++k) {
    columns += ", " + ValueColumn(k);
    sources += ", " + (version == 1 ? std::string(kRecordValueFunction) + "(record, " +
                                          std::to_string(k) + ")"
                                    : ValueColumn(k));
  }
  const std::string alarm_columns = kAlarmColumns;
  const std::string alarm_sources =
      alarm_columns.substr(0, alarm_columns.rfind("stored_at")) + stored_at;
  const std::string copies[] = {
      "INSERT INTO history(" + columns + ", host, record_seconds, record_time_note, stored_seconds)"
          " SELECT " + sources + ", " + host + ", " + kOldRecordSeconds +
          ", loophost_record_note(record_time), " + kOldStoredSeconds + " FROM old_history ORDER BY id",
      "INSERT INTO alarms(" + alarm_columns + ", host, stored_seconds) SELECT " + alarm_sources +
          ", " + host + ", " + kOldStoredSeconds + " FROM old_alarms ORDER BY id"};
  for (const std::string& copy : copies) {
    SqliteStatement statement(db, copy.c_str());
    if (!has_host) statement.Bind(1, host_name);
    statement.Run();
  }
  // What the writer summarises afterwards, an hour at a time.
  db.Execute("INSERT INTO summary_backfill(host, data_id, next_seconds, end_seconds)"
             " SELECT host, data_id, min(record_seconds) / 3600 * 3600, max(record_seconds) / 60 * 60"
             " FROM history WHERE record_seconds IS NOT NULL GROUP BY host, data_id");
  db.Execute("DROP TABLE old_history; DROP TABLE old_alarms;");
}

// Version 4 to 5: the points, none yet.
void AddPointsTable(SqliteDatabase& db) { db.Execute(kPointsTable); }

// Version 4 kept the min's and max's records as instants: they become
// offsets from the span's start, the rest as it was. The raw tables stay.
void MigrateSummariesToOffsets(SqliteDatabase& db) {
  std::string columns = "host, data_id, span, start_seconds";
  std::string sources = columns;
  for (unsigned k = 0; k < kValueCount; ++k)
    for (unsigned stat = 0; stat < kSummaryStats; ++stat) {
      columns += ", " + SummaryColumn(k, stat);
      sources += ", " + (stat < kFirstSummaryOffset ? SummaryColumn(k, stat)
                                                    : SummaryInstantColumn(k, stat) + " - start_seconds");
    }
  db.Execute(("ALTER TABLE summaries RENAME TO old_summaries;\n" + SummariesTable() +
              "INSERT INTO summaries(" + columns + ") SELECT " + sources +
              " FROM old_summaries ORDER BY host, data_id, span, start_seconds;\n"
              "DROP TABLE old_summaries;\n")
                 .c_str());
}

// Each step from the version before it, in the one transaction. Before
// version 4 the tables are made anew, the summaries as they are now.
void Migrate(SqliteDatabase& db, std::int64_t version, const std::string& host_name) {
  if (version < kFirstSchemaWithInstants) CopyIntoCurrentTables(db, version, host_name);
  else if (version < kFirstSchemaWithSummaryOffsets) MigrateSummariesToOffsets(db);
  if (version < kFirstSchemaWithPoints) AddPointsTable(db);
  db.Execute(VersionPragma().c_str());
}

// Tells a version above the current one from the rest, which are zero or negative numbers that no
// loophost schema uses.
[[noreturn]] void Refuse(const std::string& path, std::int64_t version) {
  if (version > kHistorySchemaVersion)
    throw StoreError("history database " + path + ": schema version " + std::to_string(version) +
                     " is newer than this loophost reads (up to " +
                     std::to_string(kHistorySchemaVersion) + "); use a newer loophost");
  throw StoreError("history database " + path + ": not a loophost history database (schema " +
                   std::to_string(version) + ")");
}

}  // namespace

// The order is relied on twice: the upgrade cuts the list at its final stored_at, and Alarms reads
// the columns by position, with id at 0 and stored_at at 13.
const char* const kAlarmColumns =
    "id, kind, data_id, model, signal, signal_name, alarm_id, value, value_text, message,"
    " active, level, check_kind, stored_at";

void PrepareSchemaForWriting(SqliteDatabase& db, const std::string& path,
                             const std::string& host_name) {
  RegisterRecordValue(db);
  RegisterLocalTimeFunctions(db);
  // Checked under the write lock, so two writers opening one old file at
  // once upgrade it once.
  db.Execute("BEGIN IMMEDIATE");
  try {
    const std::int64_t version = db.QueryInteger("PRAGMA user_version");
    const bool foreign =
        version == 0 && db.QueryInteger("SELECT count(*) FROM sqlite_master") != 0;
    if (foreign || version < 0 || version > kHistorySchemaVersion) Refuse(path, version);
    if (version == 0) CreateTables(db);
    else if (version != kHistorySchemaVersion) Migrate(db, version, host_name);
    db.Execute("COMMIT");
  } catch (...) {
    // Without a throw of its own: the first error is the one to tell.
    sqlite3_exec(db.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::int64_t CheckSchemaReadable(SqliteDatabase& db, const std::string& path) {
  const std::int64_t version = db.QueryInteger("PRAGMA user_version");
  // Version 0 is refused here even for an empty file, since a reader cannot create the tables.
  if (version < 1 || version > kHistorySchemaVersion) Refuse(path, version);
  if (version < kFirstSchemaWithInstants) RegisterLocalTimeFunctions(db);
  return version;
}

// Whatever the version, the lists come out with the same columns in the same positions, so the
// reading code needs no cases. Older files get function calls where newer ones have columns, and
// these work only after CheckSchemaReadable has registered the functions.
ReadColumns ReadColumnsOf(std::int64_t version) {
  ReadColumns read;
  read.host = version >= kFirstSchemaWithHost ? "host" : "''";
  const bool current = version >= kFirstSchemaWithInstants;
  read.record_seconds = current ? "record_seconds" : kOldRecordSeconds;
  read.stored_seconds = current ? "stored_seconds" : kOldStoredSeconds;
  const std::string note = current ? "record_time_note" : "loophost_record_note(record_time)";
  read.history = "id, data_id, model, record_time, " + read.record_seconds + ", " + note + ", " +
                 read.stored_seconds + ", record, " + read.host;
  read.alarms = std::string(kAlarmColumns) + ", " + read.stored_seconds + ", " + read.host;
  return read;
}

}  // namespace loophost
