/*
 * Runs the loophost reader commands as a user who cannot write beside the database, and checks
 * exit codes, CSV line counts and error text. A test first creates its files in the service
 * directory, then calls Seal, and only then starts readers through Read. The order matters because
 * a sealed directory takes no new files from an ordinary user. TearDown gives the write permission
 * back, without which that user could not delete the files inside.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "history_store.h"
#include "loophost_process.h"
#include "scratch_directory.h"

namespace {

// The readers run as a user who cannot write the database's directory: as
// "nobody" when the test runs as root (whom permissions do not stop), else
// as the test's own user with the directory made read-only.
std::vector<std::string> OtherUser() {
  if (geteuid() != 0) return {};
  // Without --clear-groups the reader would keep root's supplementary groups and whatever access
  // they give.
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

class ServiceDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    // The other user has to pass through the scratch directory to reach service_, so others need
    // search permission on it.
    std::filesystem::permissions(dir_.Path(), std::filesystem::perms(0755));
    std::filesystem::create_directories(service_);
  }
  void TearDown() override { std::filesystem::permissions(service_, std::filesystem::perms(0755)); }

  void AddEntries(loophost::HistoryStore& store, int count) {
    // The first two bytes are 0x03e9 in little-endian order, which is 1001, the same id that
    // AddHistory is given; the other bytes are zero.
    const unsigned char record[39] = {0xe9, 0x03};
    for (int i = 0; i < count; ++i) store.AddHistory(1001, "zelk_loop_t_b", record, sizeof record);
  }
  void Seal() { std::filesystem::permissions(service_, std::filesystem::perms(0555)); }
  LoophostResult Read(const std::string& command, const std::string& db) {
    return RunLoophost({command, "--db", db, "--csv", "-"}, dir_.File(command), std::chrono::seconds(60),
                       OtherUser());
  }

  ScratchDirectory dir_;
  std::string service_ = dir_.File("service");
  std::string db_ = service_ + "/history.db";
};

TEST_F(ServiceDatabase, AStoppedServicesDatabaseIsReadReadOnly) {
  // The store is a temporary, so it is destroyed at the end of this statement and the database is
  // closed before the next check.
  AddEntries(*loophost::HistoryStore::OpenForWriting(db_, "desk"), 3);
  ASSERT_FALSE(std::filesystem::exists(db_ + "-wal"));
  Seal();
  const LoophostResult history = Read("history", db_);
  EXPECT_EQ(history.exit_code, 0) << history.err;
  EXPECT_EQ(SplitLines(history.out).size(), 4u) << history.out;  // header and three entries
  const LoophostResult alarms = Read("alarms", db_);
  EXPECT_EQ(alarms.exit_code, 0) << alarms.err;
  // No alarm was stored, so the header is the only line.
  EXPECT_EQ(SplitLines(alarms.out).size(), 1u) << alarms.out;
  EXPECT_EQ(std::filesystem::directory_iterator(service_)->path(), db_);  // nothing written beside it
}

TEST_F(ServiceDatabase, ARunningServicesDatabaseIsReadWithItsLatestEntries) {
  const std::unique_ptr<loophost::HistoryStore> writer = loophost::HistoryStore::OpenForWriting(db_, "desk");
  AddEntries(*writer, 2);
  Seal();
  LoophostResult history = Read("history", db_);
  EXPECT_EQ(history.exit_code, 0) << history.err;
  EXPECT_EQ(SplitLines(history.out).size(), 3u) << history.out;
  // The directory is sealed but the writer's files already exist, so it can still add an entry.
  // The second read has to show it: three lines become four.
  AddEntries(*writer, 1);
  history = Read("history", db_);
  EXPECT_EQ(SplitLines(history.out).size(), 4u) << history.err;
}

TEST_F(ServiceDatabase, AFileThatCannotBeOpenedSaysWhy) {
  const std::string not_sqlite = service_ + "/notes.db";
  WriteWholeFile(not_sqlite, "these are not the entries you are looking for, not even close\n");
  const std::string locked = service_ + "/locked.db";
  AddEntries(*loophost::HistoryStore::OpenForWriting(locked, "desk"), 1);
  // Mode 0600 shuts out the other user when root owns the file. Without root the reader is the
  // owner, so the owner's own bits have to go too.
  std::filesystem::permissions(locked, std::filesystem::perms(geteuid() == 0 ? 0600 : 0000));
  const std::string newer = service_ + "/newer.db";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(newer.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE history(id INTEGER); PRAGMA user_version = 7;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  Seal();
  const struct {
    std::string db;
    std::string error;
  } cases[] = {
      {not_sqlite, "history database " + not_sqlite + ": cannot open: not an SQLite database"},
      {locked, "history database " + locked + ": cannot open: Permission denied"},
      {newer, "history database " + newer + ": schema version 7 is newer than this loophost reads (up to 3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.db);
    const LoophostResult history = Read("history", c.db);
    EXPECT_EQ(history.exit_code, 1);
    EXPECT_NE(history.err.find(c.error), std::string::npos) << history.err;
  }
}

}  // namespace
