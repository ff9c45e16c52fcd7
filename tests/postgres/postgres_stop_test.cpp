#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <string>

#include "host_program/history/history_writer.h"
#include "host_program/history/open/open_history.h"
#include "host_program/history/postgres/postgres_connection.h"
#include "throwaway_postgres.h"
#include "wait_until.h"
#include "received_record.h"

namespace {

using namespace std::chrono_literals;

// A writer on a server of its own; a stop gives up after 300 ms.
class PostgresStop : public ::testing::Test {
 protected:
  void Open(bool tcp) {
    server_ = std::make_unique<ThrowawayPostgres>(std::vector<std::string>{}, tcp);
    server_->CreateDatabase("history");
    uri_ = tcp ? server_->TcpUri("history") : server_->Uri("history");
    loophost::HistoryWriter::Limits limits;
    limits.drain_limit = 300ms;
    writer_ = std::make_unique<loophost::HistoryWriter>(loophost::OpenHistoryForWriting(uri_, "host-a"),
                                                        counters_, limits);
  }

  void AddEntries(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      const unsigned char record[4] = {static_cast<unsigned char>(i), 0, 0, 0};
      writer_->AddHistory(ReceivedRecord(i, "zelk_loop_t_b", record, sizeof record));
    }
  }

  // How long the writer's stop took.
  std::chrono::steady_clock::duration Stop() {
    const auto started = std::chrono::steady_clock::now();
    writer_.reset();
    return std::chrono::steady_clock::now() - started;
  }

  long long Rows() const { return std::stoll(server_->Query("history", "SELECT count(*) FROM history").at(0).at(0)); }

  std::unique_ptr<ThrowawayPostgres> server_;
  std::string uri_;
  loophost::HostCounters counters_;
  std::unique_ptr<loophost::HistoryWriter> writer_;
};

// Each insert waits a second at most for the lock (the writer tries again),
// and the stop gives up within its limit, counting what it could not write.
TEST_F(PostgresStop, ALockHeldByAnotherSessionBoundsEveryInsertAndTheStop) {
  if (!ThrowawayPostgres::BinDirectory()) GTEST_SKIP() << ThrowawayPostgres::kMissing;
  Open(false);
  const std::unique_ptr<PGconn, decltype(&PQfinish)> holder(PQconnectdb(server_->Uri("history").c_str()),
                                                             &PQfinish);
  PQclear(PQexec(holder.get(), "BEGIN; LOCK TABLE history IN ACCESS EXCLUSIVE MODE"));
  AddEntries(5);
  ASSERT_TRUE(WaitUntil([&] { return writer_->BusyRetries() >= 1; }, 10s, 20ms))
      << "an insert waits for the lock without bound";
  EXPECT_LT(Stop(), 2s);
  EXPECT_EQ(counters_.store_errors, 5u);
  EXPECT_EQ(counters_.stored, 0u);
  PQclear(PQexec(holder.get(), "COMMIT"));
  EXPECT_EQ(Rows(), 0);
}

// A server SIGSTOPped answers nothing, on its socket or over TCP: the stop
// cuts the connection the writer waits on.
TEST_F(PostgresStop, AServerThatStopsAnsweringIsCutAtTheStopOnItsSocketAndOverTcp) {
  if (!ThrowawayPostgres::BinDirectory()) GTEST_SKIP() << ThrowawayPostgres::kMissing;
  for (const bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "TCP" : "Unix socket");
    counters_.stored = 0;
    counters_.store_errors = 0;
    Open(tcp);
    AddEntries(3);
    writer_->Flush();
    ASSERT_EQ(counters_.stored, 3u);
    server_->Pause();
    AddEntries(5);
    EXPECT_LT(Stop(), 2s);
    EXPECT_EQ(counters_.store_errors, 5u);
    EXPECT_EQ(counters_.stored, 3u);
    server_->Resume();
    EXPECT_EQ(Rows(), 3);
  }
}

// The bounds loophost sets come before the URI's own server options, so a
// URI (or PGOPTIONS) that sets one wins.
TEST(PostgresBounds, TheUrisOwnServerOptionsOverrideLoophostsBounds) {
  if (!ThrowawayPostgres::BinDirectory()) GTEST_SKIP() << ThrowawayPostgres::kMissing;
  const ThrowawayPostgres server;
  const std::string ours = "-c lock_timeout=1000 -c statement_timeout=5000";
  const struct {
    std::string uri, lock_timeout, statement_timeout;
  } cases[] = {
      {server.Uri("postgres"), "1s", "5s"},
      {server.Uri("postgres") + "&options=-c%20lock_timeout%3D7000", "7s", "5s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    loophost::PgConnection connection(c.uri, "test", nullptr, ours);
    EXPECT_EQ(connection.Query("SHOW lock_timeout").Text(0, 0), c.lock_timeout);
    EXPECT_EQ(connection.Query("SHOW statement_timeout").Text(0, 0), c.statement_timeout);
  }
}

}  // namespace
