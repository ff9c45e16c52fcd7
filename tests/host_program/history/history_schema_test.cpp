#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "host_program/history/sqlite/history_schema.h"
#include "host_program/history/sqlite/sqlite_handle.h"
#include "host_program/history/summaries/value_columns.h"
#include "host_program/record/record_decoding.h"
#include "points_round_trip.h"
#include "scratch_directory.h"
#include "time_zone.h"
#include "received_record.h"

namespace {

using loophost::SqliteDatabase;
using loophost::SqliteStatement;

// Made by loophost's history store while the schema was version 1: two
// devices, twelve records each (one value NaN), a 3-byte entry, an alarm
// and a change report.
const std::string kVersion1File = HISTORY_V1_FIXTURE;
// The version-1 file migrated and then written to by loophost's store at
// version 2: one more record (device 1002) and a threshold check.
const std::string kVersion2File =
    (std::filesystem::path(HISTORY_V1_FIXTURE).parent_path() / "history_v2.db").string();
// Written by loophost's demo at version 3 under TZ=Europe/Berlin, as host
// "vm": three records, no alarms.
const std::string kVersion3File =
    (std::filesystem::path(HISTORY_V1_FIXTURE).parent_path() / "history_v3.db").string();

// Written by loophost's demo at version 4 in UTC, as host "vm": one
// record, no alarms, no points yet.
const std::string kVersion4File =
    (std::filesystem::path(HISTORY_V1_FIXTURE).parent_path() / "history_v4.db").string();

struct OldFile {
  std::string fixture;
  std::int64_t version;
  // Two devices with twelve records each and the 3-byte entry make 25 for version 1; the record
  // added at version 2 makes 26.
  std::size_t entries;
  std::size_t alarms;
  // Version 3 already stores a host, so its "vm" stays although the file is migrated under another
  // name.
  std::string host;  // the entries' host once migrated by "desk-7"
  std::size_t null_values;
};
const OldFile kOldFiles[] = {{kVersion1File, 1, 25, 2, "desk-7", 2 + 7},
                             {kVersion2File, 2, 26, 3, "desk-7", 2 + 7},
                             {kVersion3File, 3, 3, 0, "vm", 0},
                             {kVersion4File, 4, 1, 0, "vm", 0}};

// The fixture itself is never opened by the tests, since opening for writing would change it.
// copy_file throws when the target exists, so a name can be used once per directory.
std::string Copy(const ScratchDirectory& dir, const std::string& fixture, const std::string& name) {
  const std::string path = dir.File(name);
  std::filesystem::copy_file(fixture, path);
  return path;
}

std::int64_t UserVersion(const std::string& path) {
  SqliteDatabase db(path, SqliteDatabase::Mode::kReadOnly);
  return db.QueryInteger("PRAGMA user_version");
}

// Every row of a query as text, NULL as "NULL", for whole-table comparisons.
std::vector<std::string> Rows(const std::string& path, const std::string& sql) {
  // A connection of its own for each call sees only what has been committed to the file, and
  // read-only mode keeps the look from changing it.
  SqliteDatabase db(path, SqliteDatabase::Mode::kReadOnly);
  SqliteStatement select(db, sql.c_str());
  std::vector<std::string> rows;
  while (select.Step()) {
    // A bar follows each column, the last one too: a lone count of 0 reads "0|". WithOffset relies
    // on that closing bar.
    std::string row;
    for (int column = 0; column < select.ColumnCount(); ++column)
      row += (select.IsNull(column) ? "NULL" : select.Text(column)) + "|";
    rows.push_back(row);
  }
  return rows;
}

// One row per column in table order, so two tables are equal here only if names, types,
// constraints, defaults and order agree. "notnull" is quoted because it is a keyword in SQLite.
std::vector<std::string> TableInfo(const std::string& path, const std::string& table) {
  return Rows(path, "SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info('" + table + "')");
}

// The alarm columns of every version but stored_at, which gains its offset.
std::string OldAlarmColumns() {
  // The list is cut at its last ", stored_at"; whatever follows that column is dropped too, so the
  // query also runs on files that lack the later columns.
  const std::string columns = loophost::kAlarmColumns;
  return "SELECT " + columns.substr(0, columns.rfind(", stored_at")) + " FROM alarms ORDER BY id";
}

// The local texts of a table, each with the offset appended.
std::vector<std::string> WithOffset(std::vector<std::string> rows, const std::string& offset) {
  for (std::string& row : rows) {
    std::string shown;
    std::size_t at = 0;
    // Goes from bar to bar; text after the last bar would be lost, which Rows rules out by closing
    // each field with one.
    for (std::size_t bar; (bar = row.find('|', at)) != std::string::npos; at = bar + 1) {
      const std::string field = row.substr(at, bar - at);
      // A time such as "2026-01-05 10:00:00" is 19 characters long, and that length alone marks
      // it. With "+01:00", "4|2026-01-05 10:00:00|NULL|" becomes "4|2026-01-05
      // 10:00:00+01:00|NULL|". Other text of 19 characters would get the offset too, so this is
      // meant for queries of ids and times.
      shown += (field.size() == 19 ? field + offset : field) + "|";
    }
    row = shown;
  }
  return rows;
}

constexpr const char* kHistoryTimes = "SELECT id, record_time, stored_at FROM history ORDER BY id";
constexpr const char* kAlarmTimes = "SELECT id, stored_at FROM alarms ORDER BY id";

TEST(HistorySchema, AnOlderFileIsReadAsItIsAndMigratedForWritingWithTheHostsName) {
  // The fixtures' local times were written in Berlin's winter.
  const TimeZoneScope zone("Europe/Berlin");
  for (const OldFile& old : kOldFiles) {
    SCOPED_TRACE(old.fixture);
    ScratchDirectory dir;
    const std::string path = Copy(dir, old.fixture, "history.db");
    ASSERT_EQ(UserVersion(path), old.version);
    // The blobs are taken as hex because a record may hold zero bytes, and text made from them
    // directly would not compare reliably.
    const std::vector<std::string> blobs_before = Rows(path, "SELECT id, hex(record) FROM history ORDER BY id");
    const std::vector<std::string> alarms_before = Rows(path, OldAlarmColumns());
    const std::vector<std::string> history_times = Rows(path, kHistoryTimes);
    const std::vector<std::string> alarm_times = Rows(path, kAlarmTimes);
    ASSERT_EQ(blobs_before.size(), old.entries);
    ASSERT_EQ(alarms_before.size(), old.alarms);

    // A reader takes the file as it is and leaves it so; before version 3
    // it knows no host.
    const std::string old_host = old.version < loophost::kFirstSchemaWithHost ? "" : old.host;
    {
      const auto reader = loophost::OpenHistoryForReading(path);
      const std::vector<loophost::HistoryEntry> entries = reader->History({});
      ASSERT_EQ(entries.size(), old.entries);
      for (const auto& entry : entries) EXPECT_EQ(entry.host, old_host);
      for (const auto& alarm : reader->Alarms({})) EXPECT_EQ(alarm.host, old_host);
      loophost::EntryFilter some_host;
      // No entry can match yet: versions 1 and 2 give an empty host, and the version-3 file was
      // written by "vm".
      some_host.host = "desk-7";
      EXPECT_TRUE(reader->History(some_host).empty());
    }
    EXPECT_EQ(UserVersion(path), old.version);

    // Opening is all it takes to migrate. The store is closed at once, so the checks below read a
    // finished file.
    loophost::OpenHistoryForWriting(path, "desk-7").reset();
    EXPECT_EQ(UserVersion(path), loophost::kHistorySchemaVersion);
    EXPECT_EQ(Rows(path, "SELECT id, hex(record) FROM history ORDER BY id"), blobs_before);
    EXPECT_EQ(Rows(path, OldAlarmColumns()), alarms_before);
    EXPECT_EQ(Rows(path, kHistoryTimes), WithOffset(history_times, "+01:00"));
    EXPECT_EQ(Rows(path, kAlarmTimes), WithOffset(alarm_times, "+01:00"));
    // SQLite works out the seconds from the text with its offset, a second way to the number in
    // the column. IS NOT treats NULL as a value, so a missing number counts as a mismatch instead
    // of dropping out. The last condition stands outside the brackets and holds for each row, also
    // one without a record time.
    EXPECT_EQ(Rows(path, "SELECT count(*) FROM history WHERE record_time IS NOT NULL AND ("
                         "record_seconds IS NOT unixepoch(record_time) OR record_time_note IS NOT NULL)"
                         " OR stored_seconds IS NOT unixepoch(stored_at)"),
              std::vector<std::string>{"0|"});
    EXPECT_EQ(Rows(path, "SELECT DISTINCT host FROM history"), std::vector<std::string>{old.host + "|"});
    // Without alarms DISTINCT gives no row at all, not an empty host, so the version-3 file is
    // left out here.
    if (old.alarms > 0) {
      EXPECT_EQ(Rows(path, "SELECT DISTINCT host FROM alarms"), std::vector<std::string>{old.host + "|"});
    }

    // Every value column holds its record's value; NULL for NaN and for an
    // entry that is not a record.
    const auto reader = loophost::OpenHistoryForReading(path);
    const std::vector<loophost::HistoryEntry> entries = reader->History({});
    for (const auto& entry : entries) EXPECT_EQ(entry.host, old.host);
    for (const auto& alarm : reader->Alarms({})) EXPECT_EQ(alarm.host, old.host);
    SqliteDatabase db(path, SqliteDatabase::Mode::kReadOnly);
    std::string columns;
    // The id takes result column 0, which puts value k in column k + 1.
    for (unsigned k = 0; k < loophost::kValueCount; ++k) columns += ", " + loophost::ValueColumn(k);
    SqliteStatement select(db, ("SELECT id" + columns + " FROM history ORDER BY id").c_str());
    std::size_t row = 0, nulls = 0;
    for (; select.Step(); ++row) {
      // Rows and entries are paired by position, which needs History({}) to give them in id order.
      // The check stops the test before an index beyond the entries is used.
      ASSERT_LT(row, entries.size());
      const auto& bytes = entries[row].record;
      const auto record = loophost::DecodeRecord(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                 static_cast<unsigned>(bytes.size()));
      for (unsigned k = 0; k < loophost::kValueCount; ++k) {
        const int column = 1 + static_cast<int>(k);
        if (!record || std::isnan(record->values[k])) {
          EXPECT_TRUE(select.IsNull(column)) << "row " << row << " value " << k;
          ++nulls;
        } else {
          // Every float has an exact double, so the values are compared for equality without a
          // tolerance.
          EXPECT_EQ(select.Real(column), static_cast<double>(record->values[k])) << "row " << row;
        }
      }
    }
    EXPECT_EQ(row, old.entries);
    EXPECT_EQ(nulls, old.null_values);  // one NaN per device, all seven of the 3-byte entry
  }
}

TEST(HistorySchema, AMigratedFileHasTheColumnsOfANewOneAndTakesNewEntries) {
  ScratchDirectory dir;
  const std::string fresh = dir.File("fresh.db");
  loophost::OpenHistoryForWriting(fresh, "desk").reset();
  for (const OldFile& old : kOldFiles) {
    SCOPED_TRACE(old.fixture);
    const std::string migrated = Copy(dir, old.fixture, "migrated-" + std::to_string(old.version) + ".db");
    {
      const auto store = loophost::OpenHistoryForWriting(migrated, "desk");
      unsigned char record[39] = {};
      const float value = 12.5f;
      std::memcpy(record + 4 + 4 * 6, &value, 4);
      store->AddHistory(ReceivedRecord(1001, "zelk_loop_t_b", record, 39));
    }
    for (const char* table : {"history", "alarms", "summaries", "points"})
      EXPECT_EQ(TableInfo(migrated, table), TableInfo(fresh, table)) << table;
    EXPECT_TRUE(loophost::OpenHistoryForReading(migrated)->Points({}).empty());
    EXPECT_EQ(Rows(migrated, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name"),
              Rows(fresh, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name"));
    EXPECT_EQ(Rows(migrated, "SELECT ai_22217, ai_22199, host FROM history ORDER BY id DESC LIMIT 1"),
              std::vector<std::string>{"12.5|0.0|desk|"});
    // Opening it again, also as another host, changes nothing already stored.
    const std::vector<std::string> before = Rows(migrated, "SELECT * FROM history ORDER BY id");
    loophost::OpenHistoryForWriting(migrated, "other-desk").reset();
    EXPECT_EQ(Rows(migrated, "SELECT * FROM history ORDER BY id"), before);
  }
}

TEST(HistorySchema, AFailedMigrationLeavesTheOldVersionAsItWas) {
  ScratchDirectory dir;
  const std::string path = Copy(dir, kVersion2File, "history.db");
  {
    // A table in the way of the migration's own: it fails half-way.
    SqliteDatabase db(path, SqliteDatabase::Mode::kReadWriteCreate);
    db.Execute("CREATE TABLE old_alarms(x)");
  }
  // Taken after the blocking table was added, so that table belongs to the state that has to
  // survive.
  const std::vector<std::string> schema_before = Rows(path, "SELECT sql FROM sqlite_master ORDER BY name");
  const std::vector<std::string> history_before = Rows(path, "SELECT * FROM history ORDER BY id");
  EXPECT_THROW(loophost::OpenHistoryForWriting(path, "desk"), loophost::StoreError);
  // Version, schema and rows are checked separately: a migration that kept some of its steps after
  // the throw would differ in at least one of them.
  EXPECT_EQ(UserVersion(path), 2);
  EXPECT_EQ(Rows(path, "SELECT sql FROM sqlite_master ORDER BY name"), schema_before);
  EXPECT_EQ(Rows(path, "SELECT * FROM history ORDER BY id"), history_before);
}

TEST(HistorySchema, ANewerOrForeignFileIsRefusedAndLeftAsItWas) {
  ScratchDirectory dir;
  const std::string newer = dir.File("newer.db");
  loophost::OpenHistoryForWriting(newer, "desk").reset();
  {
    SqliteDatabase db(newer, SqliteDatabase::Mode::kReadWriteCreate);
    db.Execute("PRAGMA user_version = 6");
  }
  const std::string foreign = dir.File("foreign.db");
  {
    SqliteDatabase db(foreign, SqliteDatabase::Mode::kReadWriteCreate);
    db.Execute("CREATE TABLE history(x)");
  }
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {newer, "schema version 6 is newer than this loophost reads (up to 5); use a newer loophost"},
      {foreign, "not a loophost history database (schema 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::vector<std::string> before = Rows(c.path, "SELECT sql FROM sqlite_master");
    const std::int64_t version = UserVersion(c.path);
    for (const bool writing : {true, false}) {
      try {
        if (writing) loophost::OpenHistoryForWriting(c.path, "desk");
        else loophost::OpenHistoryForReading(c.path);
        ADD_FAILURE() << "opened for " << (writing ? "writing" : "reading");
      } catch (const loophost::StoreError& error) {
        EXPECT_NE(std::string(error.what()).find(c.path + ": " + c.message), std::string::npos)
            << error.what();
      }
    }
    EXPECT_EQ(Rows(c.path, "SELECT sql FROM sqlite_master"), before);
    EXPECT_EQ(UserVersion(c.path), version);
  }
}

TEST(HistorySchema, PointsReadBackAsWrittenOneRowPerHostDeviceAndInput) {
  ScratchDirectory dir;
  ExpectPointsRoundTrip(dir.File("history.db"));
}

// The migration of version 4: its entries as they were, and points kept
// from then on; a reader of the unmigrated file finds none.
TEST(HistorySchema, AVersionFourFileGainsThePointsTableAndKeepsItsEntries) {
  ScratchDirectory dir;
  const std::string path = Copy(dir, kVersion4File, "history.db");
  const std::vector<std::string> history_before = Rows(path, "SELECT * FROM history ORDER BY id");
  EXPECT_TRUE(loophost::OpenHistoryForReading(path)->Points({}).empty());
  {
    const auto store = loophost::OpenHistoryForWriting(path, "desk-7");
    loophost::PointEntry point;
    point.data_id = 1001;
    point.input = 22199;
    point.name = "Supply temperature";
    point.unit = "degrees-Celsius";
    point.unit_number = 62;
    point.read_seconds = 1797894900;
    store->PutPoint(point);
  }
  EXPECT_EQ(UserVersion(path), 5);
  EXPECT_EQ(Rows(path, "SELECT * FROM history ORDER BY id"), history_before);
  EXPECT_EQ(Rows(path, "SELECT host, data_id, input, name, unit, unit_number, read_seconds FROM points"),
            std::vector<std::string>{"desk-7|1001|22199|Supply temperature|degrees-Celsius|62|1797894900|"});
}

}  // namespace
