#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host_program/history/history_writer.h"
#include "host_program/history/open/open_history.h"
#include "host_program/history/sqlite/disk_reserve.h"
#include "host_program/history/sqlite/sqlite_handle.h"
#include "received_record.h"
#include "recorded_log.h"
#include "scratch_directory.h"
#include "tiny_disk.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

std::string RecordOf(unsigned n) { return "record " + std::to_string(n); }

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk_.WhyNot().empty()) GTEST_SKIP() << disk_.WhyNot();
    store_ = loophost::OpenHistoryForWriting(path_, "desk");
  }

  std::unique_ptr<loophost::HistoryWriter> MakeWriter(loophost::HistoryWriter::Limits limits) {
    limits.busy_wait = 20ms;
    return std::make_unique<loophost::HistoryWriter>(store_, counters_, limits);
  }

  void Add(loophost::HistoryWriter& writer, unsigned count) {
    for (unsigned k = 0; k < count; ++k) {
      const std::string record = RecordOf(added_++);
      writer.AddHistory(ReceivedRecord(added_ % 100, "model",
                                       reinterpret_cast<const unsigned char*>(record.data()),
                                       static_cast<unsigned>(record.size())));
    }
  }

  // Entries added a few at a time until a commit fails for the full disk.
  bool AddUntilFull(loophost::HistoryWriter& writer, const RecordedLog& recorded) {
    for (int round = 0; round < 2000; ++round) {
      if (!recorded.Messages().empty()) return true;
      const std::uint64_t before = counters_.stored;
      Add(writer, 50);
      WaitUntil([&] { return counters_.stored == before + 50 || !recorded.Messages().empty(); }, 20s);
    }
    return false;
  }

  std::int64_t StoredEntries() {
    loophost::SqliteDatabase db(path_, loophost::SqliteDatabase::Mode::kReadOnly);
    return db.QueryInteger("SELECT count(*) FROM history");
  }

  ScratchDirectory dir_;
  TinyDisk disk_{dir_.File("disk")};
  const std::string path_ = disk_.File("history.db");
  loophost::HostCounters counters_;
  std::shared_ptr<loophost::HistoryStore> store_;
  unsigned added_ = 0;
};

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// With keep_raw, a commit that fails for the full disk brings retention at
// once (its clock says a minute): old entries go, the entries that waited
// are written, and writing goes on; the full disk is told once when it
// starts and once when it ends, however many commits failed between.
TEST_F(FullDisk, RetentionMakesRoomAndWritingResumesByItself) {
  {
    const auto writer = MakeWriter({});
    Add(*writer, 3000);
  }
  loophost::HistoryWriter::Limits limits;
  limits.keep_raw = std::chrono::seconds(60);
  limits.delete_batch = 500;
  auto writer = MakeWriter(limits);
  {
    // Aged after the writer's first look: only a full disk brings the next one soon.
    loophost::SqliteDatabase db(path_, loophost::SqliteDatabase::Mode::kReadWriteCreate);
    db.Execute("UPDATE history SET stored_seconds = stored_seconds - 86400");
  }
  ASSERT_TRUE(disk_.Fill());
  const RecordedLog recorded;
  ASSERT_TRUE(AddUntilFull(*writer, recorded)) << "the disk never filled";
  writer->Flush();
  EXPECT_GT(counters_.history_deleted, 0u);
  EXPECT_EQ(counters_.stored, added_) << "every entry that waited is written";
  Add(*writer, 500);
  writer->Flush();
  EXPECT_EQ(counters_.stored, added_);
  EXPECT_EQ(counters_.store_errors, 0u);
  EXPECT_EQ(counters_.entries_dropped, 0u);
  writer.reset();  // retention goes on deleting the aged entries until then
  EXPECT_EQ(StoredEntries(), static_cast<std::int64_t>(added_ - counters_.history_deleted));
  const std::vector<RecordedLog::Message> told = recorded.Messages();
  ASSERT_EQ(told.size(), 2u) << told.back().text;
  EXPECT_EQ(told[0].priority, loophost::Priority::kError);
  EXPECT_NE(told[0].text.find("database or disk is full"), std::string::npos) << told[0].text;
  EXPECT_NE(told[0].text.find("while those past history_keep_raw are deleted to make room"),
            std::string::npos)
      << told[0].text;
  EXPECT_EQ(told[1].priority, loophost::Priority::kInfo);
  EXPECT_TRUE(StartsWith(told[1].text, "history database has room again: ")) << told[1].text;
  EXPECT_NE(told[1].text.find(", 0 lost to the full queue"), std::string::npos) << told[1].text;
}

// The reserve is taken again only where the disk has as much room again
// beside it: taking it must not be what fills the disk.
TEST(DiskReserveRoom, IsKeptOnlyWithRoomForItAndAsMuchBeside) {
  ScratchDirectory dir;
  TinyDisk disk(dir.File("disk"));
  if (!disk.WhyNot().empty()) GTEST_SKIP() << disk.WhyNot();
  const std::string filler = disk.File("filler");
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(posix_fallocate(fd, 0, 10 << 20), 0);  // 6 MiB of the 16 left
  close(fd);
  loophost::DiskReserve reserve(disk.File("history.db-reserve"));
  reserve.Keep();
  EXPECT_FALSE(reserve.Kept());
  struct stat left {};
  EXPECT_NE(stat(disk.File("history.db-reserve").c_str(), &left), 0) << "none left behind";
  disk.Empty();
  reserve.Keep();
  EXPECT_TRUE(reserve.Kept());
  ASSERT_EQ(stat(disk.File("history.db-reserve").c_str(), &left), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(left.st_blocks) * 512, loophost::DiskReserve::kBytes);
  reserve.Release();
  EXPECT_NE(stat(disk.File("history.db-reserve").c_str(), &left), 0);
}

// Without retention the entries wait, up to the queue's capacity: those
// beyond are lost and counted; the operator's room lets the rest through.
TEST_F(FullDisk, WithoutRetentionEntriesWaitUntilRoomIsMadeAndTheLossIsCounted) {
  loophost::HistoryWriter::Limits limits;
  limits.capacity = 200;
  const auto writer = MakeWriter(limits);
  ASSERT_TRUE(disk_.Fill());
  const RecordedLog recorded;
  ASSERT_TRUE(AddUntilFull(*writer, recorded)) << "the disk never filled";
  // Nothing would delete in its room: spent on entries, it only puts off the full disk.
  EXPECT_EQ(access((path_ + "-reserve").c_str(), F_OK), 0) << "the reserve let go of";
  Add(*writer, 300);
  EXPECT_GE(counters_.entries_dropped, 100u);
  EXPECT_EQ(recorded.Messages().size(), 2u) << "the full disk and the full queue, once each";
  disk_.Empty();
  writer->Flush();
  EXPECT_EQ(counters_.stored + counters_.entries_dropped, added_);
  EXPECT_EQ(counters_.store_errors, 0u);
  EXPECT_EQ(StoredEntries(), static_cast<std::int64_t>(counters_.stored));
  const std::vector<RecordedLog::Message> told = recorded.Messages();
  ASSERT_EQ(told.size(), 3u) << told.back().text;
  EXPECT_NE(told[0].text.find("without history_keep_raw, room must be made on that disk"), std::string::npos)
      << told[0].text;
  EXPECT_TRUE(StartsWith(told[1].text, "the history queue is full")) << told[1].text;
  EXPECT_EQ(told[2].text.find("history database has room again: "), 0u) << told[2].text;
  EXPECT_NE(told[2].text.find(", " + std::to_string(counters_.entries_dropped) + " lost to the full queue"),
            std::string::npos)
      << told[2].text;
}

}  // namespace
