/*
 * Runs the whole host program against a simulated field device and a real broker, and compares
 * what a subscriber received with the report file the host wrote. Four configured devices share
 * one simulator and differ in data id alone. The host is stopped by a signal once each device has
 * reported twice; the reports, the health messages, the closing log line and the status file are
 * then checked.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "loop_test_setup.h"
#include "loophost_process.h"
#include "mqtt_subscriber.h"
#include "parse_json.h"
#include "simulated_field_device.h"
#include "throwaway_mosquitto.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kPrefix = "loophost/e2e";
const std::vector<unsigned> kDataIds = {11, 12, 13, 14};

// Topic(11, "report") is "loophost/e2e/11/report".
std::string Topic(unsigned data_id, const char* what) {
  return std::string(kPrefix) + "/" + std::to_string(data_id) + "/" + what;
}

// Each device's reports (the record's hex), in order, from the subscriber's messages.
std::map<unsigned, std::vector<std::string>> PublishedReports(const MqttSubscriber& subscriber) {
  // Grouped by device because order is compared within a device, not between devices. A device
  // without reports has no entry.
  std::map<unsigned, std::vector<std::string>> reports;
  for (const MqttSubscriber::Received& message : subscriber.Messages())
    for (const unsigned data_id : kDataIds)
      if (message.topic == Topic(data_id, "report"))
        reports[data_id].push_back(ParseJson(message.payload)["record"].asString());
  return reports;
}

TEST(LoophostMqtt, EveryReportLineReachesTheBrokerInOrderWithHealthAndStatus) {
  if (!ThrowawayMosquitto::Installed()) GTEST_SKIP() << ThrowawayMosquitto::kMissing;
  ThrowawayMosquitto broker;
  // Subscribed before the host starts, so its first messages are seen too.
  const MqttSubscriber subscriber(broker.Port(), std::string(kPrefix) + "/#");
  bacnet::SimulatedFieldDevice simulator(FixedInputsSimulator());
  simulator.Start();
  ScratchDirectory dir;

  Json::Value config = LoopConfig(dir, simulator.Port());
  // Copied out before the array is emptied; each of the four entries is this one with another data
  // id.
  const Json::Value device = config["devices"][0];
  config["devices"] = Json::Value(Json::arrayValue);
  for (const unsigned data_id : kDataIds) {
    Json::Value entry = device;
    entry["data_id"] = data_id;
    config["devices"].append(entry);
  }
  config["status_file"] = dir.File("status.prom");
  config["mqtt"]["broker"] = broker.Uri();
  config["mqtt"]["topic_prefix"] = kPrefix;
  LoophostProcess process({"run", "--config", WriteConfig(dir, config), "--reports", dir.File("reports.jsonl")},
                          dir.File("run"));
  // Two passes of every device.
  const bool published = WaitUntil(
      [&] {
        const auto reports = PublishedReports(subscriber);
        // count is asked first because at throws for a device that has not reported yet.
        for (const unsigned data_id : kDataIds)
          if (reports.count(data_id) == 0 || reports.at(data_id).size() < 2) return false;
        return true;
      },
      30s, 20ms);
  // The host is stopped and waited for even if the reports never came, so the failure message
  // below can show its complete error output.
  process.Signal(SIGTERM);
  // The exit status follows the shell's rule for a signal: 128 + 15 = 143.
  EXPECT_EQ(process.Wait(30s), 128 + SIGTERM) << process.Stderr();
  simulator.Stop();
  ASSERT_TRUE(published) << process.Stderr() << broker.Log();
  // "offline" goes after everything that waited.
  ASSERT_TRUE(subscriber.WaitFor(std::string(kPrefix) + "/status", "offline")) << process.Stderr();

  std::map<unsigned, std::vector<std::string>> lines;
  // Read after the process has ended, so the file is complete.
  for (const std::string& line : SplitLines(ReadWholeFile(dir.File("reports.jsonl")))) {
    const Json::Value report = ParseJson(line);
    lines[report["data_id"].asUInt()].push_back(report["record"].asString());
  }
  // Compares whole maps: the same devices, the same number of reports for each, and the same
  // records in the same order. A lost, doubled or swapped message fails it.
  EXPECT_EQ(PublishedReports(subscriber), lines);

  // Each device's health: told at the start, and again once its first round made it good.
  std::map<unsigned, std::vector<std::string>> states;
  for (const MqttSubscriber::Received& message : subscriber.Messages())
    for (const unsigned data_id : kDataIds)
      if (message.topic == Topic(data_id, "health"))
        states[data_id].push_back(ParseJson(message.payload)["state"].asString());
  for (const unsigned data_id : kDataIds) {
    // Checked before back(), which must not be called on an empty vector.
    ASSERT_FALSE(states[data_id].empty()) << data_id;
    EXPECT_EQ(states[data_id].back(), "good") << data_id;
    // States before "good" may vary, but a healthy device must not be told as failing at any
    // point.
    for (const std::string& state : states[data_id]) EXPECT_NE(state, "failing") << data_id;
  }

  const std::string err = process.Stderr();
  EXPECT_NE(err.find(", MQTT published "), std::string::npos) << err;
  // The newline belongs to the match: without it "connections 1" would also be found in
  // "connections 12". A single connection means the host did not have to reconnect.
  EXPECT_NE(err.find(", dropped 0, connections 1\n"), std::string::npos) << err;
  const std::string status = ReadWholeFile(dir.File("status.prom"));
  EXPECT_NE(status.find("loophost_mqtt_dropped_total 0\n"), std::string::npos) << status;
  // The file keeps the state of the last write, which must come after the disconnect to show 0.
  EXPECT_NE(status.find("loophost_mqtt_connected 0\n"), std::string::npos) << "after the stop: " << status;
}

}  // namespace
