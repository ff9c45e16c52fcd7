// loophost run over a database migrated from the first schema, its one
// device never answering: the summaries are made and, with
// history_keep_raw, the old entries deleted, though no entry arrives.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "host_program/history/sqlite/sqlite_handle.h"
#include "loop_test_setup.h"
#include "loopback_listener.h"
#include "loophost_process.h"

namespace {

std::int64_t Count(const std::string& path, const char* sql) {
  loophost::SqliteDatabase db(path, loophost::SqliteDatabase::Mode::kReadOnly);
  return db.QueryInteger(sql);
}

TEST(LoophostSilentDevice, AMigratedDatabaseIsSummarisedAndItsOldEntriesDeletedWithNoEntryArriving) {
  const struct {
    std::optional<std::string> keep_raw;
    std::int64_t raw_left;
  } cases[] = {{std::nullopt, 25}, {"60s", 0}};
  constexpr std::int64_t kEntries = 25;  // the file's
  for (const auto& one : cases) {
    SCOPED_TRACE(one.keep_raw.value_or("kept"));
    ScratchDirectory dir;
    const std::string db = dir.File("history.db");
    std::filesystem::copy_file(HISTORY_V1_FIXTURE, db);
    {
      // Stored long ago, whatever this machine's clock says; recorded two
      // days ago a minute apart, so that closed minutes wait to be summarised.
      loophost::SqliteDatabase old(db, loophost::SqliteDatabase::Mode::kReadWriteCreate);
      old.Execute(
          "UPDATE history SET stored_at = '2001-01-01 00:00:00',"
          " record_time = datetime('now', 'localtime', '-2 days', '+' || id || ' minutes')");
    }
    const LoopbackSocket silent(SOCK_DGRAM);  // takes the reads, never answers
    Json::Value config = LoopConfig(dir, silent.Port());
    if (one.keep_raw) config["history_keep_raw"] = *one.keep_raw;
    const LoophostResult run =
        RunLoophost({"run", "--config", WriteConfig(dir, config), "--seconds", "3"}, dir.File("run"));
    // Its device delivered no round: told, and the exit code 1 says so.
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find("entries stored 0, old entries deleted " +
                           std::to_string(kEntries - one.raw_left) + ","),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Count(db, "SELECT count(*) FROM summary_backfill"), 0) << run.err;
    EXPECT_GT(Count(db, "SELECT count(*) FROM summaries WHERE span = 60"), 0) << run.err;
    EXPECT_EQ(Count(db, "SELECT count(*) FROM history"), one.raw_left) << run.err;
  }
}

}  // namespace
