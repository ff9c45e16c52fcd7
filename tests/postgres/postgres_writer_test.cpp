#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "host_program/history/history_writer.h"
#include "host_program/history/open/open_history.h"
#include "postgres_test.h"
#include "wait_until.h"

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
      writer.AddHistory(first + i, "zelk_loop_t_b", record, sizeof record);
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
