#include <gtest/gtest.h>
#include <json/reader.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "host_program/history/sqlite/sqlite_handle.h"
#include "host_program/output/report_line.h"
#include "host_program/record/record_decoding.h"
#include "loop_test_setup.h"
#include "loophost_process.h"
#include "occurrences.h"
#include "payload_schema.h"
#include "simulated_field_device.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

// A text that does not parse fails the test but does not end it; the caller goes on with whatever
// value was read.
Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors))
      << errors << " in: " << text;
  return value;
}

// An empty filter selects everything. The database is opened anew on every call, and StoreError
// reaches the caller when that fails. Callers count on the oldest entry coming first: they pair
// entries with report lines by index and take back() for the newest.
std::vector<loophost::HistoryEntry> StoredHistory(const std::string& db) {
  return loophost::OpenHistoryForReading(db)->History({});
}

std::string HexOf(const std::string& bytes) {
  return loophost::ToHex(reinterpret_cast<const unsigned char*>(bytes.data()),
                         static_cast<unsigned>(bytes.size()));
}

// Polls the database while loophost writes it; false when `count` entries
// did not arrive in time.
bool WaitForEntries(const std::string& db, std::size_t count, std::chrono::seconds limit) {
  return WaitUntil(
      [&] {
        try {
          return StoredHistory(db).size() >= count;
        } catch (const loophost::StoreError&) {
          return false;  // not created yet
        }
      },
      limit, 50ms);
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
  const LoophostResult run =
      RunLoophost({"run", "--config", config, "--reports", reports, "--seconds", "7"}, dir_.File("run"));
  ASSERT_EQ(run.exit_code, 0) << run.err;

  const std::vector<std::string> lines = SplitLines(ReadWholeFile(reports));
  ASSERT_GE(lines.size(), 2u) << run.out;
  const std::vector<loophost::HistoryEntry> history = StoredHistory(dir_.File("history.db"));
  ASSERT_EQ(history.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const Json::Value report = ParseJson(lines[i]);
    EXPECT_EQ(report["data_id"].asUInt(), 4242u);
    EXPECT_EQ(report["data_type_id"].asInt(), 5156);
    ASSERT_EQ(report["values"].size(), kInputValues.size());
    for (unsigned k = 0; k < kInputValues.size(); ++k)
      EXPECT_EQ(report["values"][loophost::InputKey(k)].asFloat(), kInputValues[k]) << "element " << k;
    EXPECT_TRUE(report["time"].isString());
    // The same 39 bytes as report and as history entry.
    EXPECT_EQ(history[i].record.size(), 39u);
    EXPECT_EQ(report["record"].asString(), HexOf(history[i].record));
    EXPECT_EQ(history[i].data_id, 4242u);
    EXPECT_EQ(history[i].model, "zelk_loop_t_b");
    // The record's own time, with the offset the zone has for it.
    const std::string stored_time = history[i].record_time.value_or("");
    EXPECT_EQ(stored_time.substr(0, 19), report["local_time"].asString());
    EXPECT_EQ(stored_time.size(), 25u);
    EXPECT_EQ(stored_time.substr(0, 10) + "T" + stored_time.substr(11), report["time"].asString());
  }
  std::vector<KindedPayload> payloads;
  for (const std::string& line : lines) payloads.push_back({"report", line});
  EXPECT_EQ(PayloadSchemaFaults(payloads, dir_.File("payloads.jsonl")), "");
  // With the reports in a file, standard output carries the device's log.
  for (const std::string& line : SplitLines(run.out)) EXPECT_EQ(line.rfind("log ", 0), 0u) << line;
  EXPECT_NE(run.out.find("log zelk_loop_t_b::RefreshStatus\n"), std::string::npos);
  EXPECT_NE(run.out.find("get 0 22217 value:1e+06\n"), std::string::npos) << run.out;
}

TEST_F(LoophostRun, ReportsOnStandardOutputArePrefixedApartFromLogLines) {
  const std::string config = WriteConfig(dir_, LoopConfig(dir_, simulator_.Port()));
  const LoophostResult run = RunLoophost({"run", "--config", config, "--seconds", "2"}, dir_.File("run"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::size_t reports = 0;
  for (const std::string& line : SplitLines(run.out)) {
    if (line.rfind("report ", 0) == 0) {
      ++reports;
      EXPECT_EQ(ParseJson(line.substr(7))["values"]["ai_22205"].asFloat(), kInputValues[2]);
    } else {
      EXPECT_EQ(line.rfind("log ", 0), 0u) << line;
    }
  }
  EXPECT_EQ(reports, StoredHistory(dir_.File("history.db")).size());
  EXPECT_GE(reports, 1u);
}

TEST_F(LoophostRun, ReportsDashPutsBareReportLinesOnStandardOutputAndTheLogOnStandardError) {
  const std::string config = WriteConfig(dir_, LoopConfig(dir_, simulator_.Port()));
  const LoophostResult run =
      RunLoophost({"run", "--config", config, "--reports", "-", "--seconds", "2"}, dir_.File("run"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> lines = SplitLines(run.out);
  EXPECT_EQ(lines.size(), StoredHistory(dir_.File("history.db")).size());
  ASSERT_GE(lines.size(), 1u);
  for (const std::string& line : lines)
    EXPECT_EQ(ParseJson(line)["values"]["ai_22205"].asFloat(), kInputValues[2]);
  EXPECT_NE(run.err.find("log zelk_loop_t_b::RefreshStatus\n"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists("-"));
}

TEST_F(LoophostRun, StopSignalsDestroyDevicesAndExitWithTheSignalCode) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const std::string db = dir_.File("signal" + std::to_string(signal) + ".db");
    Json::Value config = LoopConfig(dir_, simulator_.Port());
    config["history_db"] = db;
    LoophostProcess process({"run", "--config", WriteConfig(dir_, config)}, db);
    ASSERT_TRUE(WaitForEntries(db, 1, 20s)) << process.Stderr();
    process.Signal(signal);
    EXPECT_EQ(process.Wait(20s), 128 + signal) << process.Stderr();
    EXPECT_NE(process.Stderr().find("loophost: stopped: passes "), std::string::npos) << process.Stderr();
    EXPECT_GE(StoredHistory(db).size(), 1u);
  }
}

// Polls the child's standard error, within `limit`.
bool WaitForStderr(const LoophostProcess& process, const std::string& text, std::chrono::seconds limit) {
  return WaitUntil([&] { return process.Stderr().find(text) != std::string::npos; }, limit, 20ms);
}

TEST_F(LoophostRun, StopSignalDuringSetUpEndsTheProgram) {
  Json::Value config = LoopConfig(dir_, simulator_.Port());
  config["plugins"].append(BAD_PLUGIN_HANGS);
  LoophostProcess process({"run", "--config", WriteConfig(dir_, config)}, dir_.File("run"));
  ASSERT_TRUE(WaitForStderr(process, "get_providers waits for ever", 20s)) << process.Stderr();
  process.Signal(SIGTERM);
  EXPECT_EQ(process.Wait(10s), 128 + SIGTERM) << process.Stderr();
  EXPECT_NE(process.Stderr().find("loophost: stop signal 15 during set-up, exiting"), std::string::npos)
      << process.Stderr();
}

// A FIFO that nobody writes would block the settings step for ever.
TEST_F(LoophostRun, DictionaryThatIsAFifoFailsTheSettingsAndTheProgramStillStops) {
  std::filesystem::create_directories(dir_.File("ini"));
  ASSERT_EQ(mkfifo(dir_.File("ini/zelk_loop_t_b.ini").c_str(), 0600), 0);
  LoophostProcess process({"run", "--config", WriteConfig(dir_, LoopConfig(dir_, simulator_.Port()))},
                          dir_.File("run"));
  ASSERT_TRUE(WaitForStderr(process, "./ini/zelk_loop_t_b.ini: read error: not a regular file", 20s))
      << process.Stderr();
  ASSERT_TRUE(WaitForEntries(dir_.File("history.db"), 1, 20s)) << process.Stderr();
  process.Signal(SIGTERM);
  EXPECT_EQ(process.Wait(20s), 128 + SIGTERM) << process.Stderr();
}

// SQLite answers this check with the one row "ok" when the file is sound and with descriptions of
// the damage otherwise, so the first row decides.
std::string IntegrityCheck(const std::string& db) {
  loophost::SqliteDatabase connection(db, loophost::SqliteDatabase::Mode::kReadOnly);
  loophost::SqliteStatement check(connection, "PRAGMA integrity_check");
  return check.Step() ? check.Text(0) : "no result";
}

// The lines of a file that end in a newline: a kill may cut the last one.
std::vector<std::string> WholeLines(const std::string& path) {
  // The report file does not exist before the first run; that counts as no lines.
  std::string text = std::filesystem::exists(path) ? ReadWholeFile(path) : "";
  // Erases from behind the last newline: in "a\nb" it stands at 1, so the cut is at 2 and "a\n" is
  // left. A text without a newline is emptied.
  text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  return SplitLines(text);
}

// Kills loophost at once after each run's first reports, over and over on
// the same database. Every time the database must be sound and every report
// line must have its history row, but for each device's last report of the
// run: its round may still have been in flight or queued.
TEST_F(LoophostRun, KillNineRepeatedlyLosesAtMostTheRoundInFlightPerDevice) {
  const std::string db = dir_.File("history.db");
  const std::string reports = dir_.File("reports.jsonl");
  Json::Value config = LoopConfig(dir_, simulator_.Port());
  const std::vector<unsigned> data_ids = {4242, 4243, 4244};
  for (std::size_t k = 1; k < data_ids.size(); ++k) {
    Json::Value device = config["devices"][0];
    device["data_id"] = data_ids[k];
    config["devices"].append(device);
  }
  const std::string config_path = WriteConfig(dir_, config);

  for (int kill = 0; kill < 20; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const std::size_t lines_before = WholeLines(reports).size();
    const std::int64_t last_id_before =
        kill == 0 ? 0 : (StoredHistory(db).empty() ? 0 : StoredHistory(db).back().id);
    LoophostProcess process({"run", "--config", config_path, "--reports", reports}, dir_.File("run"));
    WaitUntil([&] { return WholeLines(reports).size() >= lines_before + data_ids.size(); }, 30s, 1ms);
    process.Signal(SIGKILL);
    ASSERT_EQ(process.Wait(10s), 128 + SIGKILL) << process.Stderr();

    ASSERT_EQ(IntegrityCheck(db), "ok");
    const std::vector<std::string> lines = WholeLines(reports);
    ASSERT_GE(lines.size(), lines_before + data_ids.size()) << process.Stderr();
    const std::vector<loophost::HistoryEntry> history = StoredHistory(db);
    for (const unsigned data_id : data_ids) {
      SCOPED_TRACE(data_id);
      std::vector<std::string> reported;
      for (std::size_t i = lines_before; i < lines.size(); ++i) {
        const Json::Value report = ParseJson(lines[i]);
        if (report["data_id"].asUInt() == data_id) reported.push_back(report["record"].asString());
      }
      std::vector<std::string> stored;
      for (const loophost::HistoryEntry& entry : history)
        if (entry.id > last_id_before && entry.data_id == data_id) stored.push_back(HexOf(entry.record));
      ASSERT_FALSE(reported.empty());
      reported.pop_back();  // the round that may have been in flight
      ASSERT_GE(stored.size(), reported.size());
      for (std::size_t i = 0; i < reported.size(); ++i) EXPECT_EQ(stored[i], reported[i]) << i;
    }
  }
  // The product's own reader gets every entry out.
  const std::vector<loophost::HistoryEntry> after = StoredHistory(db);
  const LoophostResult csv = RunLoophost({"history", "--db", db, "--csv", "-", "--raw"}, dir_.File("csv"));
  ASSERT_EQ(csv.exit_code, 0) << csv.err;
  const std::vector<std::string> rows = SplitLines(csv.out);
  ASSERT_EQ(rows.size(), after.size() + 1);
  for (std::size_t i = 0; i < after.size(); ++i)
    EXPECT_NE(rows[i + 1].find("," + HexOf(after[i].record)), std::string::npos) << rows[i + 1];
}

// Output that cannot be written is told once, counted, and the exit code is 1.
TEST_F(LoophostRun, OutputThatCannotBeWrittenIsToldOnceAndFailsTheRun) {
  const std::string db = dir_.File("history.db");
  const std::string config = WriteConfig(dir_, LoopConfig(dir_, simulator_.Port()));
  // Standard output on a full device: the capture files are named by prefix.
  std::filesystem::create_symlink("/dev/full", dir_.File("full.out"));
  const std::string status = dir_.File("status.prom");
  WriteWholeFile(status, "loophost_passes_total 3\n");
  const std::string on_stdout = "loophost: cannot write to standard output: No space left on device";
  struct Case {
    std::vector<std::string> args;
    std::string prefix;
    std::string told;
  };
  const Case cases[] = {
      {{"run", "--config", config, "--reports", "/dev/full", "--seconds", "2"},
       "reports",
       "loophost: cannot write to /dev/full: No space left on device"},
      {{"run", "--config", config, "--seconds", "2"}, "full", on_stdout},
      {{"history", "--db", db, "--csv", "/dev/full"},
       "csv",
       "loophost: cannot write to /dev/full: No space left on device"},
      // The plain tables as well.
      {{"history", "--db", db}, "full", on_stdout},
      {{"alarms", "--db", db}, "full", on_stdout},
      {{"status", "--file", status}, "full", on_stdout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    LoophostProcess process(c.args, dir_.File(c.prefix));
    ASSERT_EQ(process.Wait(60s), 1) << process.Stderr();
    const std::string err = process.Stderr();
    EXPECT_EQ(Occurrences(err, c.told), 1u) << err;
    EXPECT_NE(err.find("lines could not be written"), std::string::npos) << err;
  }
  // The runs' history was stored all the same.
  EXPECT_GE(StoredHistory(db).size(), 2u);
}

TEST_F(LoophostRun, ADeviceWhoseSettingsFailIsNamedAndKeepsSampling) {
  std::filesystem::create_directories(dir_.File("ini"));
  // This dictionary can be read, so the failure comes from its content and not, as with the FIFO,
  // from the file itself.
  WriteWholeFile(dir_.File("ini/zelk_loop_t_b.ini"), "[AI]\nloop=001001001,Loop\n");  // no [ALARM]
  const LoophostResult run = RunLoophost(
      {"run", "--config", WriteConfig(dir_, LoopConfig(dir_, simulator_.Port())), "--seconds", "2"},
      dir_.File("run"));
  // Failed settings are reported but do not count as a failed run: the exit code stays 0.
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("loophost: device 4242 (zelk_loop_t_b): settings failed: "), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("ALARM"), std::string::npos) << run.err;
  EXPECT_GE(StoredHistory(dir_.File("history.db")).size(), 1u);
}

TEST_F(LoophostRun, HistoryCommandSelectsByDeviceAndExportsCsv) {
  const std::string db = dir_.File("history.db");
  Json::Value config = LoopConfig(dir_, simulator_.Port());
  config["host_name"] = "bench-7";
  const LoophostResult run =
      RunLoophost({"run", "--config", WriteConfig(dir_, config), "--seconds", "2"}, dir_.File("run"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<loophost::HistoryEntry> history = StoredHistory(db);
  ASSERT_GE(history.size(), 1u);
  for (const auto& entry : history) EXPECT_EQ(entry.host, "bench-7");

  struct Case {
    std::vector<std::string> filter;
    std::size_t rows;
  };
  const std::string day = history[0].record_time->substr(0, 10);
  const Case cases[] = {
      {{}, history.size()},
      {{"--data-id", "4242"}, history.size()},
      {{"--data-id", "4243"}, 0},
      {{"--host", "bench-7", "--data-id", "4242"}, history.size()},
      {{"--host", "bench-8"}, 0},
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
    ASSERT_EQ(rows.size(), c.rows + 1);
    EXPECT_EQ(rows[0],
              "id,data_id,model,record_time,stored_at,ai_22199,ai_22202,ai_22205,"
              "ai_22208,ai_22211,ai_22214,ai_22217,record_time_note,host");
    if (c.rows > 0) {
      EXPECT_NE(rows[1].find(",4242,zelk_loop_t_b," + day), std::string::npos) << rows[1];
      EXPECT_EQ(rows[1].substr(rows[1].rfind(',')), ",bench-7") << rows[1];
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
    ASSERT_EQ(lines.size(), history.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const Json::Value entry = ParseJson(lines[i]);
      EXPECT_EQ(entry["id"].asInt64(), history[i].id);
      EXPECT_EQ(entry["record_time"].asString(), history[i].record_time.value_or(""));
      EXPECT_EQ(entry["ai_22199"].asFloat(), kInputValues[0]);
      EXPECT_EQ(entry["ai_22217"].asFloat(), kInputValues[6]);
      EXPECT_EQ(entry["host"].asString(), "bench-7");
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
  EXPECT_NE(ReadWholeFile(dir_.File("report.html")).find("<h2>Device 4242 (zelk_loop_t_b) on bench-7</h2>"),
            std::string::npos);
}

}  // namespace
