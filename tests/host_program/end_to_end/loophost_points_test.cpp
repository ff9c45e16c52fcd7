// loophost run reads what each device's inputs say they measure and keeps
// it as points: history --names and the report show them; a device that
// says nothing keeps its inputs' numbers.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "host_program/history/open/open_history.h"
#include "loop_test_setup.h"
#include "loophost_process.h"
#include "parse_json.h"
#include "simulated_field_device.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

TEST(LoophostPoints, ARunStoresEachDevicesNamesAndUnitsWhichHistoryAndTheReportShow) {
  bacnet::SimulatorConfig described = FixedInputsSimulator();
  described.descriptions[22199] = {"Supply \"temperature\"", 62};
  described.descriptions[22217] = {"Valve <position>", 98};
  bacnet::SimulatorConfig bare = FixedInputsSimulator();
  bare.present_value_only = true;
  bacnet::SimulatedFieldDevice described_device(described), bare_device(bare);
  described_device.Start();
  bare_device.Start();
  const ScratchDirectory dir;
  Json::Value config = LoopConfig(dir, described_device.Port(), 4242);
  Json::Value second = config["devices"][0];
  second["data_id"] = 4243;
  second["peer_address"] = bare_device.Address();
  config["devices"].append(second);
  {
    LoophostProcess run({"run", "--config", WriteConfig(dir, config)}, dir.File("run"));
    const std::string read_4242 =
        "log bacnet device 4242 " + described_device.Address() + ": names and units of 7 of 7 inputs read\n";
    const std::string read_4243 =
        "log bacnet device 4243 " + bare_device.Address() + ": names and units of 0 of 7 inputs read\n";
    ASSERT_TRUE(WaitUntil(
        [&] {
          const std::string out = run.Stdout();
          return out.find(read_4242) != std::string::npos && out.find(read_4243) != std::string::npos;
        },
        30s, 20ms))
        << run.Stdout() << run.Stderr();
    // A round of each device stored: both are in the history and the report.
    const auto stored_both = [&] {
      bool stored[2] = {false, false};
      for (const auto& entry : loophost::OpenHistoryForReading(dir.File("history.db"))->History({}))
        stored[entry.data_id == 4242 ? 0 : 1] = true;
      return stored[0] && stored[1];
    };
    ASSERT_TRUE(WaitUntil(stored_both, 30s, 100ms)) << run.Stderr();
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(20s), 128 + SIGTERM) << run.Stderr();
  }
  const auto store = loophost::OpenHistoryForReading(dir.File("history.db"));
  const std::vector<loophost::PointEntry> points = store->Points({});
  ASSERT_EQ(points.size(), 14u);
  for (unsigned k = 0; k < 7; ++k) {
    EXPECT_EQ(points[k].data_id, 4242u);
    EXPECT_TRUE(points[k].name && points[k].unit) << k;
    EXPECT_EQ(points[7 + k].data_id, 4243u);
    EXPECT_FALSE(points[7 + k].name || points[7 + k].unit) << "device 4243 said nothing";
  }
  EXPECT_EQ(points[0].name, "Supply \"temperature\"");
  EXPECT_EQ(points[0].unit, "degrees-Celsius");
  EXPECT_EQ(points[6].unit, "percent");
  EXPECT_EQ(points[6].unit_number, 98u);

  // history --names: the names and units after the host, null where none was told.
  const LoophostResult json =
      RunLoophost({"history", "--db", dir.File("history.db"), "--names", "--json"}, dir.File("json"));
  ASSERT_EQ(json.exit_code, 0) << json.err;
  bool seen[2] = {false, false};
  for (const std::string& line : SplitLines(json.out)) {
    const Json::Value entry = ParseJson(line);
    const bool described_entry = entry["data_id"].asUInt() == 4242;
    seen[described_entry ? 0 : 1] = true;
    if (described_entry) {
      EXPECT_EQ(entry["ai_22199_name"].asString(), "Supply \"temperature\"");
      EXPECT_EQ(entry["ai_22199_unit"].asString(), "degrees-Celsius");
      EXPECT_EQ(entry["ai_22217_name"].asString(), "Valve <position>");
      EXPECT_EQ(entry["ai_22217_unit"].asString(), "percent");
    } else {
      EXPECT_TRUE(entry["ai_22199_name"].isNull()) << line;
      EXPECT_TRUE(entry["ai_22217_unit"].isNull()) << line;
    }
    EXPECT_TRUE(entry.isMember("host")) << line;
  }
  EXPECT_TRUE(seen[0] && seen[1]) << json.out;
  const LoophostResult csv = RunLoophost({"history", "--db", dir.File("history.db"), "--names", "--csv", "-",
                                          "--data-id", "4242", "--last", "1"},
                                         dir.File("csv"));
  ASSERT_EQ(csv.exit_code, 0) << csv.err;
  const std::vector<std::string> csv_lines = SplitLines(csv.out);
  ASSERT_EQ(csv_lines.size(), 2u) << csv.out;
  EXPECT_NE(csv_lines[0].find(",host,ai_22199_name,ai_22199_unit,ai_22202_name,"), std::string::npos)
      << csv_lines[0];
  EXPECT_NE(csv_lines[1].find(",\"Supply \"\"temperature\"\"\",degrees-Celsius,"), std::string::npos)
      << csv_lines[1];
  // The table is read by a person: each unit by its symbol, in its column;
  // CSV and JSON keep the standard's name (above).
  const LoophostResult table =
      RunLoophost({"history", "--db", dir.File("history.db"), "--names", "--data-id", "4242", "--last", "1"},
                  dir.File("table"));
  ASSERT_EQ(table.exit_code, 0) << table.err;
  const std::vector<std::string> table_lines = SplitLines(table.out);
  ASSERT_EQ(table_lines.size(), 3u) << table.out;
  // Every column before the first unit's is ASCII: its place is the heading's.
  const std::size_t first_unit = table_lines[0].find("ai_22199_unit");
  ASSERT_NE(first_unit, std::string::npos) << table_lines[0];
  EXPECT_EQ(table_lines[1].compare(first_unit, 4, "\u00b0C "), 0) << table_lines[1];
  ASSERT_GE(table_lines[1].size(), 3u);
  EXPECT_EQ(table_lines[1].substr(table_lines[1].size() - 3), "  %") << "the last column, ai_22217_unit";
  EXPECT_EQ(table.out.find("degrees-Celsius"), std::string::npos) << table.out;

  // Without --names, the columns are those of before.
  const LoophostResult plain = RunLoophost(
      {"history", "--db", dir.File("history.db"), "--csv", "-", "--last", "1"}, dir.File("plain"));
  EXPECT_EQ(plain.out.find("_name"), std::string::npos) << plain.out;

  const LoophostResult report = RunLoophost(
      {"report", "--db", dir.File("history.db"), "--html", dir.File("report.html")}, dir.File("report"));
  ASSERT_EQ(report.exit_code, 0) << report.err;
  const std::string page = ReadWholeFile(dir.File("report.html"));
  EXPECT_NE(page.find(">Supply &quot;temperature&quot; (AI 22199, \u00b0C)</li>"), std::string::npos);
  EXPECT_NE(page.find(">Valve &lt;position&gt; (AI 22217, %)</th>"), std::string::npos);
  const std::string bare_section = page.substr(page.find("data-data-id=\"4243\""));
  EXPECT_NE(bare_section.find("</span>AI 22199</li>"), std::string::npos) << "its inputs keep their numbers";
  EXPECT_NE(bare_section.find("<th>AI 22217</th>"), std::string::npos);
}

}  // namespace
