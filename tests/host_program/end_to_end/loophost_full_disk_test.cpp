// loophost run with its history on a small disk of the test's own, which
// another file fills while it runs: the full disk is told once when it
// starts and, where retention makes room, once when it ends; the loss is
// counted.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include "host_program/history/sqlite/sqlite_handle.h"
#include "loop_test_setup.h"
#include "loophost_process.h"
#include "occurrences.h"
#include "simulated_field_device.h"
#include "tiny_disk.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

constexpr unsigned kDevices = 4;
constexpr const char* kFull = "database or disk is full; entries wait in the queue";
constexpr const char* kRoomAgain = "history database has room again: ";

std::int64_t Count(const std::string& db, const std::string& sql) {
  loophost::SqliteDatabase read(db, loophost::SqliteDatabase::Mode::kReadOnly);
  return read.QueryInteger(sql.c_str());
}

class LoophostFullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk_.WhyNot().empty()) GTEST_SKIP() << disk_.WhyNot();
    simulator_.Start();
  }
  void TearDown() override { simulator_.Stop(); }

  // A run of `seconds` (passes at 0 and 5 s) whose disk is filled once the
  // first pass is stored; returns the second the disk was full from.
  std::int64_t RunFilled(const std::optional<std::string>& keep_raw, int seconds, LoophostResult& result) {
    Json::Value config = LoopConfig(dir_, simulator_.Port());
    config["history_db"] = db_;
    config["status_file"] = dir_.File("status.prom");
    if (keep_raw) config["history_keep_raw"] = *keep_raw;
    for (unsigned k = 1; k < kDevices; ++k) {
      Json::Value device = config["devices"][0];
      device["data_id"] = device["data_id"].asUInt() + k;
      config["devices"].append(device);
    }
    LoophostProcess run({"run", "--config", WriteConfig(dir_, config), "--seconds", std::to_string(seconds)},
                        dir_.File("run"));
    const bool first_pass = WaitUntil(
        [&] {
          try {
            return Count(db_, "SELECT count(*) FROM history") >= kDevices;
          } catch (const loophost::StoreError&) {
            return false;  // not created yet
          }
        },
        10s, 20ms);
    const std::int64_t filled = std::time(nullptr);
    const bool full = disk_.Fill();
    result = {run.Wait(30s), run.Stdout(), run.Stderr()};
    EXPECT_TRUE(first_pass) << result.err;
    EXPECT_TRUE(full) << "the disk never filled";
    return filled;
  }

  std::string Status() const { return ReadWholeFile(dir_.File("status.prom")); }

  ScratchDirectory dir_;
  TinyDisk disk_{dir_.File("disk")};  // before the simulator's threads
  const std::string db_ = disk_.File("history.db");
  bacnet::SimulatedFieldDevice simulator_{FixedInputsSimulator()};
};

// The second pass finds the disk full: the first pass's entries, past
// history_keep_raw by then, are deleted, and the second's are written
// while the filler still holds the rest of the disk.
TEST_F(LoophostFullDisk, RetentionMakesRoomAndWritingResumesByItself) {
  LoophostResult run;
  const std::int64_t filled = RunFilled("2s", 7, run);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Occurrences(run.err, "database or disk is full"), 1u) << run.err;
  EXPECT_EQ(
      Occurrences(run.err, "loophost: history database " + db_ + ": " + kFull +
                               " (100000 at most) while those past history_keep_raw are deleted to make "
                               "room\n"),
      1u)
      << run.err;
  EXPECT_EQ(Occurrences(run.err, kRoomAgain), 1u) << run.err;
  EXPECT_NE(run.err.find(", 0 lost to the full queue meanwhile\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(", old entries deleted " + std::to_string(kDevices) + ","), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("did not reach the history database"), std::string::npos) << run.err;
  EXPECT_NE(Status().find("\nloophost_history_lost_total 0\n"), std::string::npos) << Status();
  EXPECT_NE(Status().find("\nloophost_history_deleted_total " + std::to_string(kDevices) + "\n"),
            std::string::npos)
      << Status();

  disk_.Empty();  // the reader's own room
  const std::string after = " FROM history WHERE record_seconds >= " + std::to_string(filled);
  EXPECT_EQ(Count(db_, "SELECT count(*)" + after), kDevices) << run.err;
  EXPECT_EQ(Count(db_, "SELECT count(*) FROM history"), kDevices) << "the first pass's entries deleted";
  const LoophostResult read = RunLoophost({"history", "--db", db_, "--csv", "-"}, dir_.File("read"));
  ASSERT_EQ(read.exit_code, 0) << read.err;
  EXPECT_EQ(SplitLines(read.out).size(), 1 + kDevices) << read.out;
}

// Nothing frees room: told once, with what the operator must do, however
// many commits fail; what still waits when the stop gives up is lost,
// told and counted, and the exit code says so.
TEST_F(LoophostFullDisk, WithoutRetentionTheOperatorIsToldOnceAndTheLossIsCounted) {
  LoophostResult run;
  RunFilled(std::nullopt, 6, run);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const std::string told = "loophost: history database " + db_ + ": database or disk is full";
  EXPECT_EQ(Occurrences(run.err, told), 2u) << "its start and the stop's loss: " << run.err;
  EXPECT_EQ(
      Occurrences(run.err, told + "; entries wait in the queue (100000 at most), then are lost and counted: "
                                  "without history_keep_raw, room must be made on that disk\n"),
      1u)
      << run.err;
  const std::string lost = std::to_string(kDevices);
  EXPECT_EQ(Occurrences(run.err, told + "; " + lost + " entries lost\n"), 1u) << run.err;
  EXPECT_NE(run.err.find("loophost: " + lost + " entries did not reach the history database\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find(kRoomAgain), std::string::npos) << run.err;
  disk_.Empty();
  EXPECT_EQ(Count(db_, "SELECT count(*) FROM history"), kDevices) << "the first pass's entries kept";
}

}  // namespace
