#include <gtest/gtest.h>
#include <json/reader.h>
#include <libpq-fe.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <memory>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "loop_test_setup.h"
#include "loophost_process.h"
#include "postgres_test.h"
#include "simulated_field_device.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

// (host, data id, record in hex) of a row or a report line, with how often it came.
using Occurrences = std::map<std::tuple<std::string, unsigned, std::string>, int>;

class LoophostPostgres : public PostgresTest {
 protected:
  void SetUp() override {
    PostgresTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be checked here
    // before the simulator starts.
    if (IsSkipped()) return;
    simulator_.Start();
  }
  // GoogleTest calls this after a skipped SetUp too, so Stop must cope with a simulator that was
  // never started.
  void TearDown() override { simulator_.Stop(); }

  // A configuration of `host` with loop devices 1001 to 1000 + devices.
  std::string Config(const std::string& host, unsigned devices, const std::string& history_db) {
    Json::Value config = LoopConfig(dir_, simulator_.Port(), 1001);
    config["history_db"] = history_db;
    config["host_name"] = host;
    // The first device comes with LoopConfig and the rest are copies of it under new ids: for
    // devices = 3 the ids are 1001, 1002 and 1003. Both 0 and 1 leave just the first.
    for (unsigned i = 1; i < devices; ++i) {
      Json::Value device = config["devices"][0];
      device["data_id"] = 1001 + i;
      config["devices"].append(device);
    }
    return WriteConfig(dir_, config, host + ".json");
  }

  // Every report line of `reports`, as the host's.
  static void AddReports(Occurrences& into, const std::string& host, const std::string& reports) {
    // A line that does not parse ends only this function, because ASSERT returns from the function
    // it stands in. The caller goes on with the keys counted so far, and the test is marked as
    // failed.
    for (const std::string& line : SplitLines(ReadWholeFile(reports))) {
      Json::Value report;
      std::string errors;
      const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
      ASSERT_TRUE(reader->parse(line.data(), line.data() + line.size(), &report, &errors)) << line;
      // A new key starts at 0, so its first occurrence makes it 1 and a repeat raises the count.
      ++into[{host, report["data_id"].asUInt(), report["record"].asString()}];
    }
  }

  Occurrences Rows() const {
    Occurrences rows;
    // The record comes back as lowercase hex without a prefix, so it can be compared as text with
    // the "record" of a report line.
    for (const auto& row :
         server_->Query("history", "SELECT host, data_id, encode(record, 'hex') FROM history"))
      ++rows[{row[0], static_cast<unsigned>(std::stoul(row[1])), row[2]}];
    return rows;
  }

  long long Tables() const { return Count("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"); }

  // Bounded: true once `done` holds; each poll queries the server.
  template <typename Condition>
  static bool WaitFor(Condition done) {
    return WaitUntil(done, 60s, 50ms);
  }

  ScratchDirectory dir_;
  bacnet::SimulatedFieldDevice simulator_{FixedInputsSimulator()};
};

struct RefusedCase {
  const char* name;
  std::string history_db;
  const char* error;  // part of the message on standard error
};

TEST_F(LoophostPostgres, RefusedDatabasesAreToldBeforeAnythingIsWritten) {
  const std::string& dir = server_->SocketDirectory();
  const std::vector<RefusedCase> cases = {
      {"not a URI libpq reads", uri_ + "&no_such_key=1",
       "configuration key \"history_db\": not a valid PostgreSQL URI: invalid URI query parameter "
       "(the URI is not repeated"},
      {"a password in a URI libpq cannot read", "postgresql://postgres:s3cret@[::1/history",
       "configuration key \"history_db\": not a valid PostgreSQL URI: end of string reached"},
      {"a password in the user part", "postgresql://postgres:s3cret@/history?host=" + dir,
       "configuration key \"history_db\": the URI holds a password (\"password\")"},
      {"a password parameter", uri_ + "&password=s3cret",
       "configuration key \"history_db\": the URI holds a password (\"password\")"},
      {"a role the server does not know", server_->Uri("history", "nobody_here"),
       "cannot connect: connection to server on socket"},
      {"a server that is not there", "postgresql:///history?host=" + dir + "/absent",
       "cannot connect: connection to server on socket"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LoophostResult run = RunLoophost(
        {"run", "--config", Config("host-a", 1, c.history_db), "--seconds", "30"}, dir_.File("run"), 30s);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos) << run.err;
    EXPECT_EQ(Tables(), 0);
  }
  // The readers quote no such URI either.
  const LoophostResult history = RunLoophost({"history", "--db", "postgresql://postgres:s3cret@[::1/history"},
                                             dir_.File("history"), 30s);
  EXPECT_EQ(history.exit_code, 1) << history.err;
  EXPECT_NE(history.err.find("history database: not a valid PostgreSQL URI: end of string reached"),
            std::string::npos)
      << history.err;
  EXPECT_EQ(history.err.find("s3cret"), std::string::npos) << history.err;
  EXPECT_NE(RunLoophost({"run", "--config", Config("host-a", 1, server_->Uri("history", "nobody_here")),
                         "--seconds", "30"},
                        dir_.File("run"), 30s)
                .err.find("role \"nobody_here\" does not exist"),
            std::string::npos);

  // A schema newer than this loophost knows: refused by writers and readers alike.
  loophost::OpenHistoryForWriting(uri_, "setup").reset();
  server_->Query("history", "UPDATE loophost_schema SET version = 4");
  const LoophostResult newer =
      RunLoophost({"run", "--config", Config("host-a", 1, uri_), "--seconds", "30"}, dir_.File("run"), 30s);
  EXPECT_EQ(newer.exit_code, 1);
  const char* newer_text = "schema version 4 is newer than this loophost reads (up to 3)";
  EXPECT_NE(newer.err.find(newer_text), std::string::npos) << newer.err;
  EXPECT_EQ(Count("SELECT count(*) FROM loophost_runs"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM history"), 0);
  const LoophostResult read = RunLoophost({"history", "--db", uri_}, dir_.File("read"));
  EXPECT_EQ(read.exit_code, 1);
  EXPECT_NE(read.err.find(newer_text), std::string::npos) << read.err;
  const LoophostResult secret = RunLoophost({"alarms", "--db", uri_ + "&password=s3cret"}, dir_.File("read"));
  EXPECT_EQ(secret.exit_code, 1);
  EXPECT_NE(secret.err.find("the URI holds a password"), std::string::npos) << secret.err;
}

TEST_F(LoophostPostgres, ThreeHostsWriteOneDatabaseEveryReportWithItsRowAndItsHost) {
  const std::vector<std::string> hosts = {"host-a", "host-b", "host-c"};
  std::vector<std::unique_ptr<LoophostProcess>> runs;
  for (const std::string& host : hosts)
    runs.push_back(std::make_unique<LoophostProcess>(
        std::vector<std::string>{"run", "--config", Config(host, 3, uri_), "--reports",
                                 dir_.File(host + ".jsonl"), "--seconds", "12"},
        dir_.File(host)));
  Occurrences reports;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    ASSERT_EQ(runs[i]->Wait(60s), 0) << runs[i]->Stderr();
    AddReports(reports, hosts[i], dir_.File(hosts[i] + ".jsonl"));
  }
  // Three passes of three devices on each host, the same data ids on all three.
  EXPECT_GE(reports.size(), 3u * 3u * 3u);
  EXPECT_EQ(Rows(), reports);
  EXPECT_EQ(Count("SELECT count(DISTINCT host) FROM history"), 3);

  const LoophostResult one =
      RunLoophost({"history", "--db", uri_, "--host", "host-b", "--json"}, dir_.File("read"));
  ASSERT_EQ(one.exit_code, 0) << one.err;
  const std::vector<std::string> lines = SplitLines(one.out);
  EXPECT_EQ(static_cast<long long>(lines.size()),
            Count("SELECT count(*) FROM history WHERE host = 'host-b'"));
  for (const std::string& line : lines)
    EXPECT_NE(line.find("\"host\":\"host-b\""), std::string::npos) << line;
  const LoophostResult page =
      RunLoophost({"report", "--db", uri_, "--html", dir_.File("report.html")}, dir_.File("page"));
  EXPECT_EQ(page.exit_code, 0) << page.err;
  EXPECT_NE(ReadWholeFile(dir_.File("report.html")).find("host-c"), std::string::npos);
}

TEST_F(LoophostPostgres, AServerDownForTenSecondsLosesNothingAndWritesNothingTwice) {
  constexpr unsigned kDevices = 4;
  const std::string reports_file = dir_.File("host-a.jsonl");
  // Without --seconds the run goes on until the SIGTERM further down.
  LoophostProcess run({"run", "--config", Config("host-a", kDevices, uri_), "--reports", reports_file},
                      dir_.File("host-a"));
  const auto report_count = [&] { return SplitLines(ReadWholeFile(reports_file)).size(); };
  // Tables() is asked first because the history table may not exist yet, and counting its rows
  // would then fail. Waiting for 4 rows makes sure that the store works before the server goes
  // away.
  ASSERT_TRUE(WaitFor([&] { return Tables() > 0 && Count("SELECT count(*) FROM history") >= kDevices; }))
      << run.Stderr();

  server_->Stop();
  const auto stopped = std::chrono::steady_clock::now();
  const std::size_t before = report_count();
  // Two more passes of every device while the server is away: about 10 s.
  ASSERT_TRUE(WaitFor([&] {
    // Three things must hold together: 8 more reports (2 * 4 devices), the notice that entries are
    // queued, and 10 s without the server. They come from local files and the clock, since the
    // server cannot be asked now.
    return report_count() >= before + 2 * kDevices &&
           run.Stderr().find("entries wait in the queue") != std::string::npos &&
           std::chrono::steady_clock::now() - stopped >= 10s;
  })) << run.Stderr();
  server_->Start();
  const double down = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  // Gives the line that announces the reconnect, or an empty string while there is none. If its
  // newline has not been written yet, npos - at is still large enough for substr to take the rest
  // of the text.
  const auto back_line = [&] {
    const std::string err = run.Stderr();
    const std::size_t at = err.find("history database reached again: ");
    return at == std::string::npos ? std::string() : err.substr(at, err.find('\n', at) - at);
  };
  ASSERT_TRUE(WaitFor([&] { return !back_line().empty(); })) << run.Stderr();
  const std::size_t after = report_count();
  // Waits for as many new reports as there are devices, so that the final comparison covers writes
  // made after the reconnect as well as the queued ones.
  ASSERT_TRUE(WaitFor([&] { return report_count() >= after + kDevices; })) << run.Stderr();
  run.Signal(SIGTERM);
  // A run that SIGTERM ends with nothing lost exits with 128 + 15 = 143; the next test expects 1
  // when entries are lost.
  ASSERT_EQ(run.Wait(60s), 128 + SIGTERM) << run.Stderr();

  Occurrences reports;
  AddReports(reports, "host-a", reports_file);
  const Occurrences rows = Rows();
  EXPECT_EQ(rows, reports);
  const long long written = Count("SELECT count(*) FROM history");
  // Each entry is identified by its run and sequence number. If an entry were stored again after
  // the outage, there would be fewer distinct pairs than rows.
  EXPECT_EQ(Count("SELECT count(DISTINCT (run_id, sequence)) FROM history"), written);
  EXPECT_NE(run.Stderr().find("entries stored " + std::to_string(written)), std::string::npos)
      << run.Stderr();
  // Printed for the test log only; nothing is checked here.
  std::printf("outage: server down %.1f s, %zu reports during it; %s; rows %lld, reports %zu, lost %lld\n",
              down, after - before, back_line().c_str(), written, reports.size(),
              static_cast<long long>(reports.size()) - written);
}

// SIGTERM ends the run within 6 s while the server holds the writer: a
// lock another session holds on the history, or a server that answers
// nothing at all. What could not be written is lost, counted: exit 1.
TEST_F(LoophostPostgres, ASigtermEndsTheRunWithinSixSecondsWhileTheServerHoldsTheWriter) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "the server stopped" : "the history locked");
    const std::string reports = dir_.File(stopped ? "stopped.jsonl" : "locked.jsonl");
    LoophostProcess run({"run", "--config", Config("host-a", 1, uri_), "--reports", reports},
                        dir_.File("run"));
    // This run's first round: its store is open, its devices run.
    const auto rounds = [&] { return SplitLines(ReadWholeFile(reports)).size(); };
    ASSERT_TRUE(WaitUntil([&] { return rounds() > 0; }, 60s, 20ms)) << run.Stderr();
    const std::unique_ptr<PGconn, decltype(&PQfinish)> holder(PQconnectdb(uri_.c_str()), &PQfinish);
    if (stopped) {
      // Once a round came after the pause, its entry waits for the server.
      const std::size_t before = rounds();
      server_->Pause();
      ASSERT_TRUE(WaitUntil([&] { return rounds() > before; }, 30s, 20ms)) << run.Stderr();
    } else {
      PQclear(PQexec(holder.get(), "BEGIN; LOCK TABLE history IN ACCESS EXCLUSIVE MODE"));
      ASSERT_TRUE(WaitFor([&] { return Count("SELECT count(*) FROM pg_locks WHERE NOT granted") > 0; }))
          << "the writer never waited for the lock";
    }
    const auto sent = std::chrono::steady_clock::now();
    run.Signal(SIGTERM);
    const int exit_code = run.Wait(6s);
    const auto took = std::chrono::steady_clock::now() - sent;
    if (stopped)
      server_->Resume();
    else
      PQclear(PQexec(holder.get(), "COMMIT"));
    EXPECT_EQ(exit_code, 1) << run.Stderr();
    EXPECT_LT(took, 6s);
    // A server that answers nothing is left only by the cut; a lock also
    // ends each attempt itself after a second, which may come first.
    const bool cut = run.Stderr().find("the stop cut the connection") != std::string::npos;
    const bool lock_bound = run.Stderr().find("canceling statement due to lock timeout") != std::string::npos;
    EXPECT_TRUE(cut || (!stopped && lock_bound)) << run.Stderr();
    EXPECT_NE(run.Stderr().find(" entries did not reach the history database"), std::string::npos)
        << run.Stderr();
  }
}

}  // namespace
