#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "loophost_process.h"
#include "scratch_directory.h"
#include "two_host_history.h"
#include "received_record.h"

namespace {

// The readers run as a user who cannot write the database's directory: as
// "nobody" when the test runs as root (whom permissions do not stop), else
// as the test's own user with the directory made read-only. "nobody" may be
// unable to enter the build tree (a clone in /root): it runs a copy of
// loophost and of the host runtime from a directory it may read.
class Reader {
 public:
  // Without root there is nothing to copy: program_ and runner_ keep their initial values, and
  // loophost runs directly as the test's own user.
  explicit Reader(const ScratchDirectory& dir) : copy_(dir.File("reader")) {
    if (geteuid() != 0) return;
    namespace fs = std::filesystem;
    fs::create_directories(copy_);
    fs::permissions(copy_, fs::perms(0755));
    fs::copy_file(LOOPHOST_PATH, copy_ + "/loophost");
    // The runtime keeps its file name, since the dynamic loader looks for it by name in the
    // directory given below.
    fs::copy_file(ZELK_HOST_RUNTIME, copy_ + "/" + fs::path(ZELK_HOST_RUNTIME).filename().string());
    program_ = copy_ + "/loophost";
    // Clearing the groups matters, as a supplementary group left over from root could still grant
    // access. env comes after setpriv and points the loader at the copied runtime.
    runner_ = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env", "LD_LIBRARY_PATH=" + copy_};
  }

  LoophostResult Run(const std::vector<std::string>& args, const std::string& output_prefix) const {
    LoophostProcess process(program_, args, output_prefix, runner_);
    const int code = process.Wait(std::chrono::seconds(60));
    return {code, process.Stdout(), process.Stderr()};
  }

 private:
  std::string copy_;
  std::string program_ = LOOPHOST_PATH;
  std::vector<std::string> runner_;
};

class ServiceDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lets other users enter the scratch directory; as "nobody" the reader could otherwise be
    // stopped before it reaches the database.
    std::filesystem::permissions(dir_.Path(), std::filesystem::perms(0755));
    std::filesystem::create_directories(service_);
  }
  // An owner who is not root cannot delete files from a directory without write permission, so it
  // is given back before the scratch directory goes.
  void TearDown() override { std::filesystem::permissions(service_, std::filesystem::perms(0755)); }

  void AddEntries(loophost::HistoryStore& store, int count) {
    const unsigned char record[39] = {0xe9, 0x03};
    for (int i = 0; i < count; ++i) store.AddHistory(ReceivedRecord(1001, "zelk_loop_t_b", record, sizeof record));
  }
  void Seal() { std::filesystem::permissions(service_, std::filesystem::perms(0555)); }
  LoophostResult Read(const std::string& command, const std::string& db) {
    return reader_.Run({command, "--db", db, "--csv", "-"}, dir_.File(command));
  }

  // The order of these members matters: the reader and the service path are built from dir_, and
  // db_ from service_.
  ScratchDirectory dir_;
  const Reader reader_{dir_};
  std::string service_ = dir_.File("service");
  std::string db_ = service_ + "/history.db";
};

TEST_F(ServiceDatabase, AStoppedServicesDatabaseIsReadReadOnly) {
  // The store is a temporary that is destroyed at the end of this statement, which closes the
  // database; the next check relies on that, since SQLite removes the -wal file when the last
  // connection closes.
  AddEntries(*loophost::OpenHistoryForWriting(db_, "desk"), 3);
  ASSERT_FALSE(std::filesystem::exists(db_ + "-wal"));
  Seal();
  const LoophostResult history = Read("history", db_);
  EXPECT_EQ(history.exit_code, 0) << history.err;
  EXPECT_EQ(SplitLines(history.out).size(), 4u) << history.out;  // header and three entries
  const LoophostResult alarms = Read("alarms", db_);
  EXPECT_EQ(alarms.exit_code, 0) << alarms.err;
  EXPECT_EQ(SplitLines(alarms.out).size(), 1u) << alarms.out;
  EXPECT_EQ(std::filesystem::directory_iterator(service_)->path(), db_);  // nothing written beside it
}

TEST_F(ServiceDatabase, ARunningServicesDatabaseIsReadWithItsLatestEntries) {
  // Kept open through both reads, so the latest entries may still be in the -wal file and not yet
  // in the database itself.
  const std::unique_ptr<loophost::HistoryStore> writer = loophost::OpenHistoryForWriting(db_, "desk");
  AddEntries(*writer, 2);
  Seal();
  LoophostResult history = Read("history", db_);
  EXPECT_EQ(history.exit_code, 0) << history.err;
  EXPECT_EQ(SplitLines(history.out).size(), 3u) << history.out;
  // Written after sealing, through the files the writer already holds. The second read must show
  // it: a header and three entries.
  AddEntries(*writer, 1);
  history = Read("history", db_);
  EXPECT_EQ(SplitLines(history.out).size(), 4u) << history.err;
}

TEST_F(ServiceDatabase, AFileThatCannotBeOpenedSaysWhy) {
  const std::string not_sqlite = service_ + "/notes.db";
  WriteWholeFile(not_sqlite, "these are not the entries you are looking for, not even close\n");
  const std::string locked = service_ + "/locked.db";
  AddEntries(*loophost::OpenHistoryForWriting(locked, "desk"), 1);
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
      {newer, "history database " + newer + ": schema version 7 is newer than this loophost reads (up to 5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.db);
    const LoophostResult history = Read("history", c.db);
    EXPECT_EQ(history.exit_code, 1);
    EXPECT_NE(history.err.find(c.error), std::string::npos) << history.err;
  }
}

}  // namespace

namespace {

// CSV lines of a reader's standard output, the header first.
std::vector<std::string> CsvOf(const ScratchDirectory& dir, const std::vector<std::string>& args) {
  const LoophostResult result = RunLoophost(args, dir.File("query"));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return SplitLines(result.out);
}

// Without a comma rfind gives npos, and npos + 1 is 0, so the whole line comes back.
std::string LastField(const std::string& line) { return line.substr(line.rfind(',') + 1); }

TEST(TwoHostsInOneFile, HistoryAndAlarmsKeepTheSameDataIdApartByHost) {
  const ScratchDirectory dir;
  const std::string db = dir.File("history.db");
  WriteTwoHostHistory(db);
  struct Case {
    std::vector<std::string> filter;
    std::size_t north_rows;  // of data id 1001 or 1002, with north's values
    std::size_t south_rows;
  };
  const std::string shared = std::to_string(TwoHostHistory::kSharedId);
  // The filters are combined: south with the id that only north has gives no rows. A host that is
  // not in the file gives no rows either and is no error, as CsvOf expects exit code 0.
  const Case cases[] = {
      {{}, TwoHostHistory::kNorthRecords + TwoHostHistory::kNorthOnlyRecords, TwoHostHistory::kSouthRecords},
      {{"--host", "north"}, TwoHostHistory::kNorthRecords + TwoHostHistory::kNorthOnlyRecords, 0},
      {{"--host", "south"}, 0, TwoHostHistory::kSouthRecords},
      {{"--host", "north", "--data-id", shared}, TwoHostHistory::kNorthRecords, 0},
      {{"--host", "south", "--data-id", shared}, 0, TwoHostHistory::kSouthRecords},
      {{"--host", "south", "--data-id", std::to_string(TwoHostHistory::kNorthOnlyId)}, 0, 0},
      {{"--host", "west"}, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"history", "--db", db, "--csv", "-"};
    args.insert(args.end(), c.filter.begin(), c.filter.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const std::vector<std::string> rows = CsvOf(dir, args);
    // The 1 is the header line. Stopping here on a mismatch also keeps rows[0] below from reading
    // an empty list.
    ASSERT_EQ(rows.size(), 1 + c.north_rows + c.south_rows);
    EXPECT_EQ(LastField(rows[0]), "host");
    std::size_t north = 0, south = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      const std::string host = LastField(rows[i]);
      // The first value column follows stored_at: id,data_id,model,record_time,stored_at,ai_22199
      std::string rest = rows[i];
      // Each step cuts the line after its first comma, so "1,1001,m,r,s,10,7" becomes "10,7" after
      // five steps and the first value is "10". This relies on the first five fields having no
      // comma inside them.
      for (int field = 0; field < 5; ++field) rest = rest.substr(rest.find(',') + 1);
      const std::string first_value = rest.substr(0, rest.find(','));
      // North's records have 10 in this column and south's 50, so a row listed under the wrong
      // host fails even if the counts are right.
      if (host == "north") {
        ++north;
        EXPECT_EQ(first_value, "10") << rows[i];
      } else {
        EXPECT_EQ(host, "south") << rows[i];
        ++south;
        EXPECT_EQ(first_value, "50") << rows[i];
      }
    }
    EXPECT_EQ(north, c.north_rows);
    EXPECT_EQ(south, c.south_rows);
  }

  // JSON carries the host as a field of its own.
  const LoophostResult json =
      RunLoophost({"history", "--db", db, "--json", "--host", "south"}, dir.File("json"));
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const std::vector<std::string> lines = SplitLines(json.out);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(TwoHostHistory::kSouthRecords));
  // The comma before and the brace after pin host as the last field of the object.
  for (const std::string& line : lines)
    EXPECT_NE(line.find(",\"host\":\"south\"}"), std::string::npos) << line;

  // Each host's alarm under its own host, though both name data id 1001.
  const std::vector<std::string> all = CsvOf(dir, {"alarms", "--db", db, "--csv", "-"});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(LastField(all[0]), "host");
  // The two alarms differ in kind, so a filter that returned the other host's alarm would show in
  // more than the host column.
  for (const auto& [host, kind] : {std::pair{"north", ",threshold_bool,"}, std::pair{"south", ",change_report,"}}) {
    SCOPED_TRACE(host);
    const std::vector<std::string> rows =
        CsvOf(dir, {"alarms", "--db", db, "--csv", "-", "--host", host, "--data-id", shared});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[1].find(kind + shared + ","), std::string::npos) << rows[1];
    EXPECT_EQ(LastField(rows[1]), host);
  }
  // An empty name is refused as a usage error, with exit code 2, and is not taken for a missing
  // filter, which would list both hosts.
  const LoophostResult empty_host = RunLoophost({"alarms", "--db", db, "--host", ""}, dir.File("empty"));
  EXPECT_EQ(empty_host.exit_code, 2);
  EXPECT_NE(empty_host.err.find("option --host needs a host name"), std::string::npos) << empty_host.err;
}

// history --every: a device's spans (here all open: nothing after them)
// from its raw rows, every record counted once, each host's own; a wrong
// span or --raw with it is a usage error.
TEST(TwoHostsInOneFile, HistoryEveryHasEachHostsSpansAndRefusesAnyOtherSpan) {
  const ScratchDirectory dir;
  const std::string db = dir.File("history.db");
  WriteTwoHostHistory(db);
  for (const char* every : {"1m", "1h"}) {
    SCOPED_TRACE(every);
    const LoophostResult json =
        RunLoophost({"history", "--db", db, "--every", every, "--json", "--data-id", "1001"}, dir.File("json"));
    ASSERT_EQ(json.exit_code, 0) << json.err;
    int north = 0, south = 0;
    for (const std::string& line : SplitLines(json.out)) {
      const std::size_t at = line.find("\"ai_22199_count\":");
      ASSERT_NE(at, std::string::npos) << line;
      const int count = std::stoi(line.substr(at + 17));
      EXPECT_EQ(line.rfind("{\"data_id\":1001,\"span_start\":\"", 0), 0u) << line;
      if (line.find(",\"host\":\"north\"}") != std::string::npos) {
        north += count;
        EXPECT_NE(line.find("\"ai_22199_min\":10,\"ai_22199_max\":10,\"ai_22199_mean\":10,"), std::string::npos);
      } else {
        EXPECT_NE(line.find(",\"host\":\"south\"}"), std::string::npos) << line;
        south += count;
      }
    }
    EXPECT_EQ(north, TwoHostHistory::kNorthRecords);
    EXPECT_EQ(south, TwoHostHistory::kSouthRecords);
  }
  const struct {
    std::vector<std::string> args;
    const char* message;
  } refused[] = {
      {{"--every", "2m"}, "loophost: option --every takes 1m or 1h, not \"2m\""},
      {{"--every", "1m", "--raw"}, "loophost: give --raw or --every, not both"},
      {{"--names", "--every", "1h"}, "loophost: give --names or --every, not both"},
  };
  for (const auto& one : refused) {
    std::vector<std::string> args = {"history", "--db", db};
    args.insert(args.end(), one.args.begin(), one.args.end());
    const LoophostResult result = RunLoophost(args, dir.File("refused"));
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find(one.message), std::string::npos) << result.err;
  }
}

}  // namespace

