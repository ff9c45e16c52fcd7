/*
 * Runs loophost against a simulated field device and compares what comes out of it: report lines,
 * standard output, standard error and the history database. The fixture starts the simulator
 * before a test and puts its port into the configuration. Some tests let the run end by itself
 * through --seconds; the signal tests start a LoophostProcess, wait until entries are stored and
 * then signal it. Afterwards the database is read directly through StoredHistory or by loophost's
 * own history and report commands.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <json/reader.h>

#include "history_store.h"
#include "loop_test_setup.h"
#include "loophost_process.h"
#include "record_decoding.h"
#include "simulated_field_device.h"

namespace {

using namespace std::chrono_literals;

// A parse error is recorded as a failure but does not end the test; the caller goes on with
// whatever value the reader left.
Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors))
      << errors << " in: " << text;
  return value;
}

// Opens the database anew on each call, so a caller that polls sees the entries added since its
// last call. It throws StoreError while the database cannot be opened, which WaitForEntries relies
// on.
std::vector<loophost::HistoryEntry> StoredHistory(const std::string& db) {
  return loophost::HistoryStore::OpenForReading(db)->History({});
}

std::string HexOf(const std::string& bytes) {
  return loophost::ToHex(reinterpret_cast<const unsigned char*>(bytes.data()),
                         static_cast<unsigned>(bytes.size()));
}

// Polls the database while loophost writes it; false when `count` entries
// did not arrive in time.
bool WaitForEntries(const std::string& db, std::size_t count, std::chrono::seconds limit) {
  // The steady clock keeps the limit right even if the system time is changed during the wait.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      // More than one entry may arrive between two polls, so a larger number also ends the wait.
      if (StoredHistory(db).size() >= count) return true;
    } catch (const loophost::StoreError&) {
      // Not created yet.
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

class LoophostRun : public ::testing::Test {
 protected:
  void SetUp() override { simulator_.Start(); }
  void TearDown() override { simulator_.Stop(); }

  ScratchDirectory dir_;
  bacnet::SimulatedFieldDevice simulator_{FixedInputsSimulator()};
};

TEST_F(LoophostRun, ReportLinesAndHistoryCarryTheSimulatorValuesInElementOrder) {
  const std::string config = WriteConfig(dir_, LoopConfig(dir_, simulator_.Port()));
  const std::string reports = dir_.File("reports.jsonl");
  // The first pass starts at once, the next 5 s later: two rounds.
  const LoophostResult run = RunLoophost(
      {"run", "--config", config, "--reports", reports, "--seconds", "7"}, dir_.File("run"));
  ASSERT_EQ(run.exit_code, 0) << run.err;

  const std::vector<std::string> lines = SplitLines(ReadWholeFile(reports));
  ASSERT_GE(lines.size(), 2u) << run.out;
  // Read only after the run has ended, so the report file and the database are both complete and
  // can be compared one to one.
  const std::vector<loophost::HistoryEntry> history = StoredHistory(dir_.File("history.db"));
  // This has to stop the test on a mismatch, because the loop uses the same index for both lists.
  ASSERT_EQ(history.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const Json::Value report = ParseJson(lines[i]);
    EXPECT_EQ(report["data_id"].asUInt(), 4242u);
    EXPECT_EQ(report["data_type_id"].asInt(), 5156);
    ASSERT_EQ(report["values"].size(), kInputValues.size());
    // The floats are compared without a tolerance: the decimal text in the report must lead back
    // to exactly the value the simulator served.
    for (Json::ArrayIndex k = 0; k < report["values"].size(); ++k)
      EXPECT_EQ(report["values"][k].asFloat(), kInputValues[k]) << "element " << k;
    // JsonCpp turns null into an empty string, and value_or("") below does the same for a missing
    // time. Without this check two missing times would pass as equal.
    EXPECT_TRUE(report["time"].isString());
    // The same 39 bytes as report and as history entry.
    EXPECT_EQ(history[i].record.size(), 39u);
    EXPECT_EQ(report["record"].asString(), HexOf(history[i].record));
    EXPECT_EQ(history[i].data_id, 4242u);
    EXPECT_EQ(history[i].model, "zelk_loop_t_b");
    EXPECT_EQ(history[i].record_time.value_or(""), report["time"].asString());
  }
  // With the reports in a file, standard output carries the device's log.
  for (const std::string& line : SplitLines(run.out)) EXPECT_EQ(line.rfind("log ", 0), 0u) << line;
  EXPECT_NE(run.out.find("log zelk_loop_t_b::RefreshStatus\n"), std::string::npos);
  EXPECT_NE(run.out.find("get 0 22217 value:1e+06\n"), std::string::npos) << run.out;
}

TEST_F(LoophostRun, ReportsOnStandardOutputArePrefixedApartFromLogLines) {
  const std::string config = WriteConfig(dir_, LoopConfig(dir_, simulator_.Port()));
  const LoophostResult run =
      RunLoophost({"run", "--config", config, "--seconds", "2"}, dir_.File("run"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::size_t reports = 0;
  for (const std::string& line : SplitLines(run.out)) {
    // With position 0 as the limit, rfind matches only at the start of the line, so a log line
    // that merely contains the word is not taken for a report.
    if (line.rfind("report ", 0) == 0) {
      ++reports;
      // The prefix "report " is seven characters long; what follows it must be a complete JSON
      // object.
      EXPECT_EQ(ParseJson(line.substr(7))["values"][2].asFloat(), kInputValues[2]);
    } else {
      EXPECT_EQ(line.rfind("log ", 0), 0u) << line;
    }
  }
  // Each stored entry must have had its report line, so the two counts agree however many passes
  // fitted into the two seconds.
  EXPECT_EQ(reports, StoredHistory(dir_.File("history.db")).size());
  EXPECT_GE(reports, 1u);
}

TEST_F(LoophostRun, StopSignalsDestroyDevicesAndExitWithTheSignalCode) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    // Each signal gets a database of its own. With a shared one, the entry left by the first run
    // would end the second run's wait before its process had stored anything.
    const std::string db = dir_.File("signal" + std::to_string(signal) + ".db");
    Json::Value config = LoopConfig(dir_, simulator_.Port());
    config["history_db"] = db;
    LoophostProcess process({"run", "--config", WriteConfig(dir_, config)}, db);
    // A stored entry shows that the process is past its start-up and sampling, so the signal
    // reaches a running host.
    ASSERT_TRUE(WaitForEntries(db, 1, 20s)) << process.Stderr();
    process.Signal(signal);
    // SIGINT is 2 and SIGTERM is 15, so the expected codes are 130 and 143.
    EXPECT_EQ(process.Wait(20s), 128 + signal) << process.Stderr();
    // Wait gives 128 plus the signal for a process killed outright as well, as the SIGKILL test
    // shows. Only this line on standard error tells an orderly stop from such a death.
    EXPECT_NE(process.Stderr().find("loophost: stopped: passes "), std::string::npos)
        << process.Stderr();
    EXPECT_GE(StoredHistory(db).size(), 1u);
  }
}

TEST_F(LoophostRun, KillNineLeavesAReadableDatabaseWithEveryEntryWrittenBeforeIt) {
  const std::string db = dir_.File("history.db");
  LoophostProcess process({"run", "--config", WriteConfig(dir_, LoopConfig(dir_, simulator_.Port()))},
                          dir_.File("run"));
  // The second entry comes with the second pass, some five seconds after the first, so the limit
  // is longer than in the signal test.
  ASSERT_TRUE(WaitForEntries(db, 2, 30s)) << process.Stderr();
  // This snapshot has to be taken before the kill; it is the list of entries that must survive.
  const std::vector<loophost::HistoryEntry> before = StoredHistory(db);
  process.Signal(SIGKILL);
  // SIGKILL cannot be caught, so the process gets no chance to close its database. The expected
  // code is 128 + 9 = 137.
  ASSERT_EQ(process.Wait(10s), 128 + SIGKILL);

  const std::vector<loophost::HistoryEntry> after = StoredHistory(db);
  // Another entry may be stored between the snapshot and the kill, so the list may have grown but
  // not shrunk. The loop therefore compares only the entries of the snapshot.
  ASSERT_GE(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].id, before[i].id);
    EXPECT_EQ(after[i].record, before[i].record);
  }
  // The product's own reader gets the same entries out.
  const LoophostResult csv = RunLoophost({"history", "--db", db, "--csv", "-", "--raw"}, dir_.File("csv"));
  ASSERT_EQ(csv.exit_code, 0) << csv.err;
  const std::vector<std::string> rows = SplitLines(csv.out);
  // One row more than there are entries, for the header; entry i is therefore in row i + 1.
  ASSERT_EQ(rows.size(), after.size() + 1);
  for (std::size_t i = 0; i < after.size(); ++i)
    EXPECT_NE(rows[i + 1].find("," + HexOf(after[i].record)), std::string::npos) << rows[i + 1];
}

TEST_F(LoophostRun, ADeviceWhoseSettingsFailIsNamedAndKeepsSampling) {
  std::filesystem::create_directories(dir_.File("ini"));
  WriteWholeFile(dir_.File("ini/zelk_loop_t_b.ini"), "[AI]\nloop=001001001,Loop\n");  // no [ALARM]
  const LoophostResult run = RunLoophost(
      {"run", "--config", WriteConfig(dir_, LoopConfig(dir_, simulator_.Port())), "--seconds", "2"},
      dir_.File("run"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("loophost: device 4242 (zelk_loop_t_b): settings failed: "), std::string::npos)
      << run.err;
  // The message has to name the section that the settings file lacks, not just say that the
  // settings failed.
  EXPECT_NE(run.err.find("ALARM"), std::string::npos) << run.err;
  // The exit code of 0 and a stored entry together show that the device went on without its
  // settings.
  EXPECT_GE(StoredHistory(dir_.File("history.db")).size(), 1u);
}

TEST_F(LoophostRun, HistoryCommandSelectsByDeviceAndExportsCsv) {
  const std::string db = dir_.File("history.db");
  const LoophostResult run = RunLoophost(
      {"run", "--config", WriteConfig(dir_, LoopConfig(dir_, simulator_.Port())), "--seconds", "2"},
      dir_.File("run"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<loophost::HistoryEntry> history = StoredHistory(db);
  ASSERT_GE(history.size(), 1u);

  // One query: the options added to the history command and the number of entries it should
  // select, not counting the header.
  struct Case {
    std::vector<std::string> filter;
    std::size_t rows;
  };
  // The first ten characters are the date: "2026-12-01 08:05:00" gives "2026-12-01". Taking it
  // from a stored entry keeps the cases independent of the day on which the test runs.
  const std::string day = history[0].record_time->substr(0, 10);
  // A bare date given to --to includes that whole day, so the same day as start and end still
  // selects the run's entries. The two far-off dates select nothing, and --last 1 leaves one entry
  // of however many match.
  const Case cases[] = {
      {{}, history.size()},
      {{"--data-id", "4242"}, history.size()},
      {{"--data-id", "4243"}, 0},
      {{"--from", day, "--to", day}, history.size()},
      {{"--to", "2000-01-01"}, 0},
      {{"--from", "2999-01-01 00:00:00"}, 0},
      {{"--from", day + "T00:00:00", "--last", "1"}, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"history", "--db", db, "--csv", dir_.File("out.csv")};
    args.insert(args.end(), c.filter.begin(), c.filter.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const LoophostResult result = RunLoophost(args, dir_.File("query"));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<std::string> rows = SplitLines(ReadWholeFile(dir_.File("out.csv")));
    // A query without matches still succeeds and writes the header, so the file has one line at
    // the least. Stopping here on a mismatch also keeps the row indexes below in range.
    ASSERT_EQ(rows.size(), c.rows + 1);
    EXPECT_EQ(rows[0], "id,data_id,model,record_time,stored_at,ai_22199,ai_22202,ai_22205,"
                       "ai_22208,ai_22211,ai_22214,ai_22217");
    if (c.rows > 0) {
      EXPECT_NE(rows[1].find(",4242,zelk_loop_t_b," + day), std::string::npos) << rows[1];
    }
  }

  // One JSON object per entry, the values under their analog inputs, the
  // bytes only when asked for.
  for (const bool raw : {false, true}) {
    std::vector<std::string> args = {"history", "--db", db, "--json"};
    if (raw) args.push_back("--raw");
    const LoophostResult json = RunLoophost(args, dir_.File("json"));
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const std::vector<std::string> lines = SplitLines(json.out);
    // Unlike the CSV form, this output has no header, so lines and entries have the same index.
    ASSERT_EQ(lines.size(), history.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const Json::Value entry = ParseJson(lines[i]);
      EXPECT_EQ(entry["id"].asInt64(), history[i].id);
      EXPECT_EQ(entry["record_time"].asString(), history[i].record_time.value_or(""));
      EXPECT_EQ(entry["ai_22199"].asFloat(), kInputValues[0]);
      EXPECT_EQ(entry["ai_22217"].asFloat(), kInputValues[6]);
      // Checks both directions: the key is there with --raw and absent, rather than empty, without
      // it.
      EXPECT_EQ(entry.isMember("record_hex"), raw);
      if (raw) {
        EXPECT_EQ(entry["record_hex"].asString(), HexOf(history[i].record));
      }
    }
  }

  const LoophostResult report =
      RunLoophost({"report", "--db", db, "--html", dir_.File("report.html")}, dir_.File("report"));
  ASSERT_EQ(report.exit_code, 0) << report.err;
  EXPECT_EQ(report.out, "report: " + dir_.File("report.html") + "\n");
  EXPECT_NE(ReadWholeFile(dir_.File("report.html")).find("<h2>Device 4242 (zelk_loop_t_b)</h2>"),
            std::string::npos);
}

}  // namespace
