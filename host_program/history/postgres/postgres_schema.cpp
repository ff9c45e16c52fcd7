#include "host_program/history/postgres/postgres_schema.h"

#include <chrono>
#include <string>

#include "host_program/history/summaries/value_columns.h"
#include "host_program/record/record_decoding.h"

namespace loophost {
namespace {

// pg_advisory_xact_lock's key: "loophost" in ASCII, so other programs' locks stay apart.
constexpr const char* kLockKey = "7813586407090254708";

// How long a start waits in all for other hosts' schema work.
constexpr std::chrono::seconds kSchemaLockPatience(30);

// Each column brings its own leading comma, since the text before it ends without one.
std::string ValueColumns() {
  std::string columns;
  for (unsigned k = 0; k < kValueCount; ++k) columns += ",\n  " + ValueColumn(k) + " real";
  return columns;
}

std::string Version1Tables() {
  return R"sql(
CREATE TABLE loophost_schema(version integer NOT NULL);
CREATE TABLE loophost_runs(
  id bigserial PRIMARY KEY,
  host text NOT NULL,
  started_at timestamptz NOT NULL DEFAULT now());
CREATE TABLE history(
  id bigserial PRIMARY KEY,
  host text NOT NULL,
  run_id bigint NOT NULL REFERENCES loophost_runs(id),
  sequence bigint NOT NULL,
  data_id bigint NOT NULL,
  model text NOT NULL,
  record_time timestamptz,
  stored_at timestamptz NOT NULL,
  record bytea NOT NULL)sql" +
         ValueColumns() + R"sql(,
  UNIQUE (run_id, sequence));
CREATE INDEX history_by_device_time ON history(host, data_id, record_time);
CREATE TABLE alarms(
  id bigserial PRIMARY KEY,
  host text NOT NULL,
  run_id bigint NOT NULL REFERENCES loophost_runs(id),
  sequence bigint NOT NULL,
  kind text NOT NULL,
  data_id bigint NOT NULL,
  model text NOT NULL,
  signal text NOT NULL,
  signal_name text,
  alarm_id text,
  value real,
  value_text text,
  message text,
  active integer,
  level integer,
  check_kind integer,
  stored_at timestamptz NOT NULL,
  UNIQUE (run_id, sequence));
CREATE INDEX alarms_by_device_time ON alarms(host, data_id, stored_at);
INSERT INTO loophost_schema(version) VALUES(1);
)sql";
}

// As version 2 made them: the min's and max's records as instants.
std::string Version2SummaryColumns() {
  std::string columns;
  for (unsigned k = 0; k < kValueCount; ++k)
    for (unsigned stat = 0; stat < kSummaryStats; ++stat)
      columns += ",\n  " +
                 (stat < kFirstSummaryOffset ? SummaryColumn(k, stat) + (stat == 0 ? " integer NOT NULL" : stat < 3 ? " real" : " double precision")
                                             : SummaryInstantColumn(k, stat) + " bigint");
  return columns;
}

std::string Version2() {
  return R"sql(
ALTER TABLE history ADD COLUMN record_time_note text;
CREATE TABLE summaries(
  host text NOT NULL,
  data_id bigint NOT NULL,
  span integer NOT NULL,
  start_seconds bigint NOT NULL)sql" + Version2SummaryColumns() + R"sql(,
  PRIMARY KEY (host, data_id, span, start_seconds));
CREATE TABLE summary_backfill(
  host text NOT NULL,
  data_id bigint NOT NULL,
  next_seconds bigint NOT NULL,
  end_seconds bigint NOT NULL,
  PRIMARY KEY (host, data_id));
INSERT INTO summary_backfill(host, data_id, next_seconds, end_seconds)
  SELECT host, data_id, floor(extract(epoch FROM min(record_time)) / 3600) * 3600,
         floor(extract(epoch FROM max(record_time)) / 60) * 60
  FROM history WHERE record_time IS NOT NULL GROUP BY host, data_id;
UPDATE loophost_schema SET version = 2;
)sql";
}

// One row a device's input, replaced when it is read again.
constexpr const char* kPointsTable = R"sql(
CREATE TABLE points(
  host text NOT NULL,
  data_id bigint NOT NULL,
  input bigint NOT NULL,
  name text,
  unit text,
  unit_number integer,
  read_at timestamptz NOT NULL,
  PRIMARY KEY (host, data_id, input));
)sql";

// The instants of min and max become offsets from the span's start, as in
// SQLite; and the points, none yet.
std::string Version3() {
  std::string renames;
  std::string retypes;
  for (unsigned k = 0; k < kValueCount; ++k)
    for (unsigned stat = kFirstSummaryOffset; stat < kSummaryStats; ++stat) {
      const std::string column = SummaryColumn(k, stat);
      renames += "ALTER TABLE summaries RENAME COLUMN " + SummaryInstantColumn(k, stat) + " TO " + column + ";\n";
      retypes += std::string(retypes.empty() ? "ALTER TABLE summaries " : ",\n  ") + "ALTER COLUMN " + column +
                 " TYPE integer USING " + column + " - start_seconds";
    }
  return renames + retypes + ";\n" + kPointsTable + "UPDATE loophost_schema SET version = 3;\n";
}

[[noreturn]] void Refuse(const PgConnection& connection, const std::string& problem) {
  throw StoreError(connection.Where() + ": " + problem);
}

// The schema version, 0 for an empty database; refuses one that is not loophost's.
std::int64_t VersionOf(PgConnection& connection) {
  // to_regclass gives NULL for a missing table where a plain query on it would fail, and an error
  // would abort the transaction PreparePostgresSchema has open.
  const PgResult tables = connection.Query(
      "SELECT to_regclass('loophost_schema') IS NOT NULL,"
      " to_regclass('history') IS NOT NULL OR to_regclass('alarms') IS NOT NULL");
  const bool versioned = tables.Text(0, 0) == "t";
  if (!versioned) {
    if (tables.Text(0, 1) == "t")
      Refuse(connection, "not a loophost history database (history or alarms without loophost_schema)");
    return 0;
  }
  const PgResult version = connection.Query("SELECT max(version) FROM loophost_schema");
  // max over an empty table gives NULL, which is not taken for an empty database.
  if (version.IsNull(0, 0)) Refuse(connection, "not a loophost history database (no schema version)");
  const std::int64_t number = std::stoll(version.Text(0, 0));
  if (number > kPostgresSchemaVersion)
    Refuse(connection, "schema version " + std::to_string(number) +
                           " is newer than this loophost reads (up to " +
                           std::to_string(kPostgresSchemaVersion) + "); use a newer loophost");
  if (number < 1) Refuse(connection, "not a loophost history database (schema " + std::to_string(number) + ")");
  return number;
}

// One try, in one transaction.
void PrepareOnce(PgConnection& connection) {
  connection.Execute("BEGIN");
  try {
    connection.Execute((std::string("SELECT pg_advisory_xact_lock(") + kLockKey + ")").c_str());
    const std::int64_t version = VersionOf(connection);
    if (version == 0) connection.Execute(Version1Tables().c_str());
    if (version < 2) connection.Execute(Version2().c_str());
    if (version < 3) connection.Execute(Version3().c_str());
    connection.Execute("COMMIT");
  } catch (...) {
    try {
      connection.Execute("ROLLBACK");
    } catch (const StoreError&) {
      // The first error is the one to tell.
    }
    throw;
  }
}

}  // namespace

void PreparePostgresSchema(PgConnection& connection) {
  // Hosts starting at once queue on the advisory lock while the first
  // creates the tables; on a loaded server that can outlast one lock_timeout.
  const auto deadline = std::chrono::steady_clock::now() + kSchemaLockPatience;
  for (;;) {
    try {
      PrepareOnce(connection);
      return;
    } catch (const StoreError& error) {
      if (!error.Busy() || std::chrono::steady_clock::now() >= deadline) throw;
    }
  }
}

// Returns the version so that the reader can choose columns that exist in an older database.
std::int64_t CheckPostgresSchemaReadable(PgConnection& connection) {
  const std::int64_t version = VersionOf(connection);
  if (version == 0) Refuse(connection, "no loophost history in this database");
  return version;
}

}  // namespace loophost
