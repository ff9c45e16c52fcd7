#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "peak_memory.h"
#include "scratch_directory.h"

namespace {

void Execute(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "") << sql;
}

// The columns of `table` but its id, each as `shifted` makes it of its name.
std::string Columns(sqlite3* db, const std::string& table, std::string (*shifted)(const std::string&)) {
  sqlite3_stmt* info = nullptr;
  sqlite3_prepare_v2(db, ("PRAGMA table_info(" + table + ")").c_str(), -1, &info, nullptr);
  std::string columns;
  while (sqlite3_step(info) == SQLITE_ROW) {
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
    if (name == "id") continue;
    columns += (columns.empty() ? "" : ", ") + shifted(name);
  }
  sqlite3_finalize(info);
  return columns;
}

std::string AsIs(const std::string& name) { return name; }
// The copy n of an entry is n spacings later.
std::string Later(const std::string& name) {
  return name == "record_seconds" || name == "stored_seconds"
             ? name + " + " + std::to_string(kEntrySpacing) + " * n"
             : name;
}

// The seed's entry and alarm copied kStreamedEntries times in one
// statement each (a store would take far longer), and no summary rows:
// the device still counts as summarised.
void Multiply(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const std::string count =
      "WITH RECURSIVE copies(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM copies WHERE n < " +
      std::to_string(kStreamedEntries - 1) + ") ";
  for (const std::string table : {"history", "alarms"})
    Execute(db, "INSERT INTO " + table + "(" + Columns(db, table, AsIs) + ") " + count + "SELECT " +
                    Columns(db, table, Later) + " FROM " + table + ", copies WHERE id = 1");
  Execute(db, "DELETE FROM summaries");
  sqlite3_close(db);
}

TEST(StreamingReaders, EveryFormOfAnSqliteHistoryTooLargeToHoldStaysUnder64MiB) {
  if (kPeakUnmeasurable) GTEST_SKIP() << kPeakUnmeasurable;
  ScratchDirectory dir;
  const std::string db = dir.File("history.db");
  WriteSeed(db, 1766300400);
  Multiply(db);
  ExpectEveryFormUnderTheLimit(LOOPHOST_PATH, db);
}

}  // namespace
