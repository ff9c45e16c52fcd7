#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "host_program/history/history_writer.h"
#include "host_program/history/open/open_history.h"
#include "postgres_test.h"
#include "refused_entry.h"
#include "wait_until.h"
#include "received_record.h"

namespace {

using namespace std::chrono_literals;

class PostgresWriter : public PostgresTest {
 protected:
  std::unique_ptr<loophost::HistoryWriter> OpenWriter(loophost::HistoryWriter::Limits limits) {
    limits.reconnect_first = 20ms;
    limits.reconnect_longest = 200ms;
    return std::make_unique<loophost::HistoryWriter>(
        loophost::OpenHistoryForWriting(uri_, "host-a"), counters_, limits);
  }

  // Entries with data ids first, first + 1, ...: their order shows in the rows.
  static void AddEntries(loophost::HistoryWriter& writer, unsigned first, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      const unsigned char record[4] = {static_cast<unsigned char>(i), 0, 0, 0};
      writer.AddHistory(ReceivedRecord(first + i, "zelk_loop_t_b", record, sizeof record));
    }
  }

  // Bounded: true once the writer has found the server out of reach `attempts` times.
  static bool WaitForAttempts(const loophost::HistoryWriter& writer, std::uint64_t attempts) {
    return WaitUntil([&] { return writer.Outages().attempts >= attempts; }, 20s);
  }

  loophost::HostCounters counters_;
};

TEST_F(PostgresWriter, EntriesWaitWhileTheServerIsDownAndAreWrittenOnceInOrderWhenItIsBack) {
  const auto writer = OpenWriter({});
  AddEntries(*writer, 0, 10);
  writer->Flush();
  server_->Stop();
  AddEntries(*writer, 10, 100);
  ASSERT_TRUE(WaitForAttempts(*writer, 3));
  EXPECT_EQ(counters_.stored, 10u);
  server_->Start();
  writer->Flush();

  EXPECT_EQ(counters_.stored, 110u);
  EXPECT_EQ(counters_.store_errors, 0u);
  EXPECT_EQ(counters_.entries_dropped, 0u);
  const loophost::HistoryWriter::OutageCounts outages = writer->Outages();
  EXPECT_EQ(outages.outages, 1u);
  EXPECT_EQ(outages.written_after, 100u);
  EXPECT_EQ(outages.longest_wait, 100u);
  EXPECT_EQ(Count("SELECT count(*) FROM history"), 110);
  EXPECT_EQ(Count("SELECT count(DISTINCT (run_id, sequence)) FROM history"), 110);
  // In the order given: ids and data ids rise together.
  EXPECT_EQ(Count("SELECT count(*) FROM (SELECT data_id, lag(data_id) OVER (ORDER BY id) AS before"
                  " FROM history) AS pairs WHERE data_id <> before + 1"),
            0);
}

TEST_F(PostgresWriter, AFullQueueDuringAnOutageCountsWhatItRefuses) {
  loophost::HistoryWriter::Limits limits;
  limits.capacity = 20;
  const auto writer = OpenWriter(limits);
  server_->Stop();
  AddEntries(*writer, 0, 30);
  ASSERT_TRUE(WaitForAttempts(*writer, 1));
  server_->Start();
  writer->Flush();
  EXPECT_EQ(counters_.entries_dropped, 10u);
  EXPECT_EQ(counters_.stored, 20u);
  EXPECT_EQ(Count("SELECT count(*) FROM history"), 20);
}

TEST_F(PostgresWriter, AStopWhileTheServerStaysDownGivesUpInBoundedTimeAndCountsTheLoss) {
  loophost::HistoryWriter::Limits limits;
  limits.drain_limit = 300ms;
  auto writer = OpenWriter(limits);
  server_->Stop();
  AddEntries(*writer, 0, 5);
  ASSERT_TRUE(WaitForAttempts(*writer, 1));
  const auto started = std::chrono::steady_clock::now();
  writer.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(counters_.store_errors, 5u);
  EXPECT_EQ(counters_.stored, 0u);
}

}  // namespace

namespace {

// One entry among many that the writer or the server refuses: only that
// one is lost, counted and told once with the reason; the others are
// written. In the periodic sync of the pipeline, at the commit's, and
// before anything is sent.
TEST_F(PostgresWriter, OneRefusedEntryIsLostAloneAndTheOthersAreWritten) {
  struct Case {
    const char* name;
    unsigned count, odd_one;
    std::string message, told;
  };
  const Case cases[] = {
      {"text that is not UTF-8", 501, 250, kNotUtf8, "its message is not UTF-8 text"},
      {"a constraint, in a periodic sync", 1501, 500, "refused", "\"no_refused\""},
      {"a constraint, at the commit", 1501, 1200, "refused", "\"no_refused\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loophost::HostCounters counters;
    loophost::HistoryWriter::Limits limits;
    limits.gather = 60s;  // all in one transaction: Flush takes them
    auto writer = std::make_unique<loophost::HistoryWriter>(
        loophost::OpenHistoryForWriting(uri_, "host-a"), counters, limits);
    server_->Query("history", "TRUNCATE history, alarms");
    if (&c == cases)
      server_->Query("history", "ALTER TABLE alarms ADD CONSTRAINT no_refused CHECK (message <> 'refused')");
    testing::internal::CaptureStderr();
    AddAroundOneAlarm(*writer, c.count, c.odd_one, c.message);
    writer->Flush();
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(counters.stored, c.count - 1);
    EXPECT_EQ(counters.store_errors, 1u);
    EXPECT_EQ(Count("SELECT count(*) FROM history"), c.count - 1);
    EXPECT_EQ(Count("SELECT count(*) FROM alarms"), 0);
    EXPECT_EQ(CountOf(told, c.told), 1u) << told;
    EXPECT_EQ(CountOf(told, "\n"), 1u) << told;
  }
}

}  // namespace
