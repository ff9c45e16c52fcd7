#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "loop_test_setup.h"
#include "loophost_process.h"
#include "occurrences.h"
#include "simulated_field_device.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& holds, std::chrono::seconds limit) {
  return WaitUntil(holds, limit, 20ms);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// History entries of one device; 0 while the database does not exist yet.
std::size_t EntriesOf(const std::string& db, unsigned data_id) {
  try {
    loophost::EntryFilter filter;
    filter.data_id = data_id;
    return loophost::OpenHistoryForReading(db)->History(filter).size();
  } catch (const loophost::StoreError&) {
    return 0;
  }
}

class LoophostReload : public ::testing::Test {
 protected:
  void SetUp() override { simulator_.Start(); }
  void TearDown() override { simulator_.Stop(); }

  // One loop device per data id, each with its b_mode.
  Json::Value Config(const std::vector<std::pair<unsigned, int>>& devices) const {
    Json::Value config = LoopConfig(dir_, simulator_.Port());
    // A copy and not a reference, because the next line replaces the list it comes from.
    const Json::Value device = config["devices"][0];
    config["devices"] = Json::Value(Json::arrayValue);
    for (const auto& [data_id, mode] : devices) {
      Json::Value entry = device;
      entry["data_id"] = data_id;
      // The device logs this value after "b_mode_:", which makes new settings visible on standard
      // output.
      entry["settings"]["appSetting"]["b_mode"] = mode;
      config["devices"].append(entry);
    }
    return config;
  }

  // Writes the configuration, sends SIGHUP and waits for the `count`th
  // reload message of standard error.
  bool Reload(LoophostProcess& process, const Json::Value& config, const std::string& message,
              std::size_t count) {
    // The file must be complete before the signal, as loophost reads it again on SIGHUP. Earlier
    // messages stay in the captured text, so count is a running total: the third reload with the
    // same message needs 3, not 1. False means that the message did not come within 20 seconds.
    WriteConfig(dir_, config);
    process.Signal(SIGHUP);
    return WaitFor([&] { return Occurrences(process.Stderr(), message) >= count; }, 20s);
  }

  // Declared first because members are initialised in this order and db_ takes its path from it.
  ScratchDirectory dir_;
  bacnet::SimulatedFieldDevice simulator_{FixedInputsSimulator()};
  std::string db_ = dir_.File("history.db");
};

TEST_F(LoophostReload, KeptDevicesGetTheirNewSettingsNewOnesStartRemovedOnesStop) {
  LoophostProcess process({"run", "--config", WriteConfig(dir_, Config({{4242, 1}}))}, dir_.File("run"));
  ASSERT_TRUE(WaitFor([&] { return EntriesOf(db_, 4242) >= 1; }, 20s)) << process.Stderr();

  ASSERT_TRUE(Reload(
      process, Config({{4242, 2}, {4243, 1}}),
      "loophost: reloaded: 1 devices kept with their new settings, 0 unchanged, 1 created, 0 destroyed", 1))
      << process.Stderr();
  // Standard output has a writer thread of its own: its lines may follow the reload message.
  EXPECT_TRUE(WaitFor([&] { return Contains(process.Stdout(), "log InitSetting 4242 b_mode_:2\n"); }, 20s))
      << process.Stdout();
  EXPECT_TRUE(WaitFor([&] { return Contains(process.Stdout(), "log InitSetting 4243 b_mode_:1\n"); }, 20s))
      << process.Stdout();
  ASSERT_TRUE(WaitFor([&] { return EntriesOf(db_, 4243) >= 1; }, 20s)) << process.Stderr();

  ASSERT_TRUE(Reload(
      process, Config({{4243, 1}}),
      "loophost: reloaded: 0 devices kept with their new settings, 1 unchanged, 0 created, 1 destroyed", 1))
      << process.Stderr();
  // The removed device is gone: the kept one makes two more rounds, it none.
  const std::size_t removed = EntriesOf(db_, 4242);
  const std::size_t kept = EntriesOf(db_, 4243);
  ASSERT_TRUE(WaitFor([&] { return EntriesOf(db_, 4243) >= kept + 2; }, 30s)) << process.Stderr();
  EXPECT_EQ(EntriesOf(db_, 4242), removed);

  process.Signal(SIGTERM);
  EXPECT_EQ(process.Wait(20s), 128 + SIGTERM) << process.Stderr();
}

TEST_F(LoophostReload, AConfigurationThatFailsChangesNothingAndIsTold) {
  LoophostProcess process({"run", "--config", WriteConfig(dir_, Config({{4242, 1}}))}, dir_.File("run"));
  ASSERT_TRUE(WaitFor([&] { return EntriesOf(db_, 4242) >= 1; }, 20s)) << process.Stderr();

  struct Refusal {
    const char* name;
    std::function<void(Json::Value&)> change;
    const char* error;
  };
  const Refusal refusals[] = {
      {"unknown key", [](Json::Value& c) { c["colour"] = "red"; },
       "configuration key \"colour\": unknown key"},
      {"model nobody provides", [](Json::Value& c) { c["devices"][1]["model"] = "zelk_pump"; },
       "configuration key \"devices[1].model\": no loaded plug-in provides model \"zelk_pump\""},
      {"other database", [](Json::Value& c) { c["history_db"] = "/tmp/elsewhere.db"; },
       "configuration key \"history_db\": cannot change while loophost runs"},
      {"other host name", [](Json::Value& c) { c["host_name"] = "elsewhere"; },
       "configuration key \"host_name\": cannot change while loophost runs"},
      {"other plug-ins", [](Json::Value& c) { c["plugins"].append(c["plugins"][0]); },
       "configuration key \"plugins\": cannot change while loophost runs"},
      {"other retries", [](Json::Value& c) { c["bacnet"]["retries"] = 7; },
       "configuration key \"bacnet.retries\": cannot change while loophost runs"},
      {"other Who-Is addresses", [](Json::Value& c) { c["bacnet"]["who_is_to"].append("127.0.0.1:9"); },
       "configuration key \"bacnet.who_is_to\": cannot change while loophost runs"},
      {"a BBMD", [](Json::Value& c) { c["bacnet"]["bbmd"] = "127.0.0.1:9"; },
       "configuration key \"bacnet.bbmd\": cannot change while loophost runs"},
      {"other status file", [&](Json::Value& c) { c["status_file"] = dir_.File("elsewhere.prom"); },
       "configuration key \"status_file\": cannot change while loophost runs"},
      {"an mqtt block", [](Json::Value& c) { c["mqtt"]["broker"] = "mqtt://127.0.0.1:1"; },
       "configuration key \"mqtt\": cannot change while loophost runs"},
      {"minutes kept shorter", [](Json::Value& c) { c["history_keep_minute_summaries"] = "90d"; },
       "configuration key \"history_keep_minute_summaries\": cannot change while loophost runs"},
  };
  std::size_t refused = 0;
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    // The device that would be added, and 4242's new mode, must not come.
    Json::Value config = Config({{4242, 2}, {4243, 1}});
    refusal.change(config);
    ASSERT_TRUE(Reload(process, config, "loophost: reload refused, nothing changed: ", ++refused))
        << process.Stderr();
    EXPECT_TRUE(Contains(process.Stderr(), refusal.error)) << process.Stderr();
  }
  // Every problem of the file is told, each as check --config names it.
  Json::Value several = Config({{4242, 2}, {4243, 1}});
  several["colour"] = "red";
  several["devices"][1]["peer_address"] = "device:x";
  refused += 2;
  ASSERT_TRUE(Reload(process, several, "loophost: reload refused, nothing changed: ", refused))
      << process.Stderr();
  const LoophostResult check =
      RunLoophost({"check", "--config", dir_.File("config.json")}, dir_.File("check"));
  EXPECT_EQ(check.exit_code, 2) << check.err;
  std::size_t named = 0;
  std::istringstream lines(check.err);
  for (std::string line; std::getline(lines, line);) {
    if (!Contains(line, "configuration key")) continue;
    ++named;
    EXPECT_TRUE(
        Contains(process.Stderr(), "reload refused, nothing changed: " + line.substr(line.find(": ") + 2)))
        << line << "\n"
        << process.Stderr();
  }
  EXPECT_EQ(named, 2u) << check.err;

  WriteWholeFile(dir_.File("config.json"), "{\"plugins\": [");
  process.Signal(SIGHUP);
  ASSERT_TRUE(WaitFor([&] { return Contains(process.Stderr(), "configuration is not valid JSON"); }, 20s))
      << process.Stderr();

  const std::size_t before = EntriesOf(db_, 4242);
  ASSERT_TRUE(WaitFor([&] { return EntriesOf(db_, 4242) > before; }, 20s)) << process.Stderr();
  EXPECT_EQ(EntriesOf(db_, 4243), 0u);
  EXPECT_FALSE(Contains(process.Stdout(), "b_mode_:2")) << process.Stdout();
  EXPECT_FALSE(Contains(process.Stderr(), "loophost: reloaded:")) << process.Stderr();
  process.Signal(SIGTERM);
  EXPECT_EQ(process.Wait(20s), 128 + SIGTERM) << process.Stderr();
}

// Reloads arrive while the devices' passes run: settings change under a
// running pass, devices come and go. Under ThreadSanitizer a race fails it.
TEST_F(LoophostReload, ReloadsWhilePassesRunEndCleanly) {
  LoophostProcess process({"run", "--config", WriteConfig(dir_, Config({{4242, 1}, {4243, 1}}))},
                          dir_.File("run"));
  ASSERT_TRUE(WaitFor([&] { return EntriesOf(db_, 4242) >= 1; }, 20s)) << process.Stderr();
  const std::vector<std::vector<std::pair<unsigned, int>>> steps = {{{4242, 2}, {4243, 1}, {4244, 1}},
                                                                    {{4242, 1}, {4244, 2}},
                                                                    {{4243, 1}, {4244, 1}, {4245, 1}},
                                                                    {{4242, 1}, {4243, 2}}};
  std::size_t reloads = 0;
  for (int round = 0; round < 3; ++round)
    for (const auto& step : steps)
      ASSERT_TRUE(Reload(process, Config(step), "loophost: reloaded: ", ++reloads)) << process.Stderr();
  ASSERT_TRUE(WaitFor([&] { return EntriesOf(db_, 4243) >= 1; }, 20s)) << process.Stderr();
  process.Signal(SIGTERM);
  EXPECT_EQ(process.Wait(30s), 128 + SIGTERM) << process.Stderr();
  EXPECT_FALSE(Contains(process.Stderr(), "ThreadSanitizer")) << process.Stderr();
}

}  // namespace
