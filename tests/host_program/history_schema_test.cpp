/*
 * Checks how the history store treats files by their SQLite user_version: a version 1 file is read
 * unchanged and migrated to 2 when opened for writing, a migrated file matches a new one, and
 * files with version 3 or 0 are refused. The tests work on files in a scratch directory, let the
 * store open them, then compare the contents through separate read-only connections.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "history_schema.h"
#include "history_store.h"
#include "record_decoding.h"
#include "scratch_directory.h"
#include "sqlite_handle.h"

namespace {

using loophost::SqliteDatabase;
using loophost::SqliteStatement;

// Made by loophost's history store while the schema was version 1: two
// devices, twelve records each (one value NaN), a 3-byte entry, an alarm
// and a change report.
const std::string kVersion1File = HISTORY_V1_FIXTURE;

// Migration changes the file in place, so tests work on a copy and the fixture stays at version 1.
// copy_file throws if the target exists, so a name serves once per directory.
std::string Copy(const ScratchDirectory& dir, const std::string& name) {
  const std::string path = dir.File(name);
  std::filesystem::copy_file(kVersion1File, path);
  return path;
}

// user_version is an integer in the SQLite file header, 0 unless a program sets it. This reads it
// past the store and read-only, so looking at it cannot start a migration.
std::int64_t UserVersion(const std::string& path) {
  SqliteDatabase db(path, SqliteDatabase::Mode::kReadOnly);
  return db.QueryInteger("PRAGMA user_version");
}

// Every row of a query as text, NULL as "NULL", for whole-table comparisons.
std::vector<std::string> Rows(const std::string& path, const std::string& sql) {
  SqliteDatabase db(path, SqliteDatabase::Mode::kReadOnly);
  SqliteStatement select(db, sql.c_str());
  std::vector<std::string> rows;
  while (select.Step()) {
    std::string row;
    for (int column = 0; column < select.ColumnCount(); ++column)
      row += (select.IsNull(column) ? "NULL" : select.Text(column)) + "|";
    rows.push_back(row);
  }
  return rows;
}

TEST(HistorySchema, AVersion1FileIsReadAsItIsAndMigratedForWriting) {
  ScratchDirectory dir;
  const std::string path = Copy(dir, "history.db");
  ASSERT_EQ(UserVersion(path), 1);
  // The record is binary, so it is compared as hex text. Two devices with twelve records each and
  // the short entry make 25 rows.
  const std::vector<std::string> blobs_before = Rows(path, "SELECT id, hex(record) FROM history ORDER BY id");
  const std::vector<std::string> alarms_before = Rows(path, "SELECT * FROM alarms ORDER BY id");
  ASSERT_EQ(blobs_before.size(), 25u);

  // A reader takes version 1 as it is and leaves it so.
  EXPECT_EQ(loophost::HistoryStore::OpenForReading(path)->History({}).size(), 25u);
  EXPECT_EQ(UserVersion(path), 1);

  // Only opening for writing migrates. The store is let go again at once, before the checks look
  // at the file.
  loophost::HistoryStore::OpenForWriting(path).reset();
  EXPECT_EQ(UserVersion(path), 2);
  EXPECT_EQ(Rows(path, "SELECT id, hex(record) FROM history ORDER BY id"), blobs_before);
  EXPECT_EQ(Rows(path, "SELECT * FROM alarms ORDER BY id"), alarms_before);

  // Every value column holds its record's value; NULL for NaN and for an
  // entry that is not a record.
  const std::vector<loophost::HistoryEntry> entries = loophost::HistoryStore::OpenForReading(path)->History({});
  SqliteDatabase db(path, SqliteDatabase::Mode::kReadOnly);
  std::string columns;
  for (unsigned k = 0; k < loophost::kValueCount; ++k) columns += ", " + loophost::ValueColumn(k);
  SqliteStatement select(db, ("SELECT id" + columns + " FROM history ORDER BY id").c_str());
  // row both counts the rows and picks the entry to compare with, so the store's history has to
  // come in id order, as this query does.
  std::size_t row = 0, nulls = 0;
  for (; select.Step(); ++row) {
    ASSERT_LT(row, entries.size());
    const auto& bytes = entries[row].record;
    const auto record = loophost::DecodeRecord(reinterpret_cast<const unsigned char*>(bytes.data()),
                                               static_cast<unsigned>(bytes.size()));
    for (unsigned k = 0; k < loophost::kValueCount; ++k) {
      const int column = 1 + static_cast<int>(k);
      // SQLite keeps a NaN as NULL, and a 3-byte entry gives no record at all, so both kinds of
      // missing value look the same in the columns.
      if (!record || std::isnan(record->values[k])) {
        EXPECT_TRUE(select.IsNull(column)) << "row " << row << " value " << k;
        ++nulls;
      } else {
        // Float to double loses nothing, so exact equality is right here.
        EXPECT_EQ(select.Real(column), static_cast<double>(record->values[k])) << "row " << row;
      }
    }
  }
  EXPECT_EQ(row, 25u);
  EXPECT_EQ(nulls, 2u + 7u);  // one NaN per device, all seven of the 3-byte entry
}

TEST(HistorySchema, AMigratedFileHasTheColumnsOfANewOneAndTakesNewEntries) {
  ScratchDirectory dir;
  const std::string migrated = Copy(dir, "migrated.db");
  const std::string fresh = dir.File("fresh.db");
  loophost::HistoryStore::OpenForWriting(fresh).reset();
  {
    const auto store = loophost::HistoryStore::OpenForWriting(migrated);
    unsigned char record[39] = {};
    const float value = 12.5f;
    // Past the 4-byte id and six 4-byte floats, offset 28 is the seventh value. The rest stays
    // zero, so the new row is expected to show 12.5 in one column and 0.0 in the other.
    std::memcpy(record + 4 + 4 * 6, &value, 4);
    store->AddHistory(1001, "zelk_loop_t_b", record, 39);
  }
  for (const char* table : {"history", "alarms"})
    EXPECT_EQ(Rows(migrated, std::string("SELECT name, type, \"notnull\" FROM pragma_table_info('") + table + "')"),
              Rows(fresh, std::string("SELECT name, type, \"notnull\" FROM pragma_table_info('") + table + "')"))
        << table;
  EXPECT_EQ(Rows(migrated, "SELECT name FROM sqlite_master ORDER BY name"),
            Rows(fresh, "SELECT name FROM sqlite_master ORDER BY name"));
  EXPECT_EQ(Rows(migrated, "SELECT ai_22217, ai_22199 FROM history ORDER BY id DESC LIMIT 1"),
            std::vector<std::string>{"12.5|0.0|"});
  // Opening it again changes nothing.
  const std::vector<std::string> before = Rows(migrated, "SELECT * FROM history ORDER BY id");
  loophost::HistoryStore::OpenForWriting(migrated).reset();
  EXPECT_EQ(Rows(migrated, "SELECT * FROM history ORDER BY id"), before);
}

TEST(HistorySchema, ANewerOrForeignFileIsRefusedAndLeftAsItWas) {
  ScratchDirectory dir;
  const std::string newer = Copy(dir, "newer.db");
  {
    SqliteDatabase db(newer, SqliteDatabase::Mode::kReadWriteCreate);
    // Only the number changes and the tables stay those of version 1, so the refusal has nothing
    // else to rest on.
    db.Execute("PRAGMA user_version = 3");
  }
  const std::string foreign = dir.File("foreign.db");
  {
    SqliteDatabase db(foreign, SqliteDatabase::Mode::kReadWriteCreate);
    // A table named history must not be enough to pass for a history file: user_version is still 0
    // here.
    db.Execute("CREATE TABLE history(x)");
  }
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {newer, "schema version 3 is newer than this loophost reads (up to 2); use a newer loophost"},
      {foreign, "not a loophost history database (schema 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Taken once before both attempts, so a change made by either one shows in the comparison
    // after the loop.
    const std::vector<std::string> before = Rows(c.path, "SELECT sql FROM sqlite_master");
    const std::int64_t version = UserVersion(c.path);
    for (const bool writing : {true, false}) {
      try {
        if (writing) loophost::HistoryStore::OpenForWriting(c.path);
        else loophost::HistoryStore::OpenForReading(c.path);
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

}  // namespace
