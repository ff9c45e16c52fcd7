#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "bacnet/codec/engineering_units.h"
#include "home_assistant_sensor.h"
#include "loop_test_setup.h"
#include "loophost_process.h"
#include "mqtt_subscriber.h"
#include "occurrences.h"
#include "parse_json.h"
#include "payload_schema.h"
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
  const MqttSubscriber subscriber(broker.Port(), std::string(kPrefix) + "/#");
  bacnet::SimulatedFieldDevice simulator(FixedInputsSimulator());
  simulator.Start();
  ScratchDirectory dir;

  Json::Value config = LoopConfig(dir, simulator.Port());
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
  LoophostProcess process(
      {"run", "--config", WriteConfig(dir, config), "--reports", dir.File("reports.jsonl")}, dir.File("run"));
  // Two passes of every device.
  const bool published = WaitUntil(
      [&] {
        const auto reports = PublishedReports(subscriber);
        for (const unsigned data_id : kDataIds)
          if (reports.count(data_id) == 0 || reports.at(data_id).size() < 2) return false;
        return true;
      },
      30s, 20ms);
  process.Signal(SIGTERM);
  EXPECT_EQ(process.Wait(30s), 128 + SIGTERM) << process.Stderr();
  simulator.Stop();
  ASSERT_TRUE(published) << process.Stderr() << broker.Log();
  // "offline" goes after everything that waited.
  ASSERT_TRUE(subscriber.WaitFor(std::string(kPrefix) + "/status", "offline")) << process.Stderr();

  std::map<unsigned, std::vector<std::string>> lines;
  for (const std::string& line : SplitLines(ReadWholeFile(dir.File("reports.jsonl")))) {
    const Json::Value report = ParseJson(line);
    lines[report["data_id"].asUInt()].push_back(report["record"].asString());
  }
  EXPECT_EQ(PublishedReports(subscriber), lines);
  // The report lines and every message, each as its schema says.
  std::vector<KindedPayload> payloads;
  for (const std::string& line : SplitLines(ReadWholeFile(dir.File("reports.jsonl"))))
    payloads.push_back({"report", line});
  for (const MqttSubscriber::Received& message : subscriber.Messages())
    payloads.push_back({PayloadKindOfTopic(message.topic), message.payload});
  EXPECT_EQ(PayloadSchemaFaults(payloads, dir.File("payloads.jsonl")), "");

  // Each device's health: told at the start, and again once its first round made it good.
  std::map<unsigned, std::vector<std::string>> states;
  for (const MqttSubscriber::Received& message : subscriber.Messages())
    for (const unsigned data_id : kDataIds)
      if (message.topic == Topic(data_id, "health"))
        states[data_id].push_back(ParseJson(message.payload)["state"].asString());
  for (const unsigned data_id : kDataIds) {
    ASSERT_FALSE(states[data_id].empty()) << data_id;
    EXPECT_EQ(states[data_id].back(), "good") << data_id;
    for (const std::string& state : states[data_id]) EXPECT_NE(state, "failing") << data_id;
  }

  const std::string err = process.Stderr();
  EXPECT_NE(err.find(", MQTT published "), std::string::npos) << err;
  EXPECT_NE(err.find(", dropped 0, connections 1\n"), std::string::npos) << err;
  const std::string status = ReadWholeFile(dir.File("status.prom"));
  EXPECT_NE(status.find("loophost_mqtt_dropped_total 0\n"), std::string::npos) << status;
  EXPECT_NE(status.find("loophost_mqtt_connected 0\n"), std::string::npos) << "after the stop: " << status;
}

// A device that names its inputs has its names and units in its reports
// once they are read, each under its input's key; one that says nothing has
// neither. Its reports carry them from the first that has them on, and its
// Home Assistant sensors their names and units.
TEST(LoophostMqtt, ReportsOfADeviceThatNamesItsInputsCarryTheirNamesAndUnits) {
  if (!ThrowawayMosquitto::Installed()) GTEST_SKIP() << ThrowawayMosquitto::kMissing;
  ThrowawayMosquitto broker;
  const MqttSubscriber subscriber(broker.Port(), std::string(kPrefix) + "/#");
  bacnet::SimulatorConfig described = FixedInputsSimulator();
  described.descriptions[22199] = {"Supply \"temperature\"", 62};
  described.descriptions[22217] = {"Valve <position>", 98};
  bacnet::SimulatorConfig bare = FixedInputsSimulator();
  bare.present_value_only = true;
  bacnet::SimulatedFieldDevice described_device(described), default_device(FixedInputsSimulator()),
      bare_device(bare);
  for (bacnet::SimulatedFieldDevice* device : {&described_device, &default_device, &bare_device})
    device->Start();
  ScratchDirectory dir;

  // Devices 11 and 12 name their inputs, 13 says nothing.
  const std::map<unsigned, const bacnet::SimulatedFieldDevice*> devices = {
      {11, &described_device}, {12, &default_device}, {13, &bare_device}};
  const std::map<unsigned, const bacnet::SimulatorConfig*> configs = {
      {11, &described}, {12, nullptr}, {13, &bare}};
  Json::Value config = LoopConfig(dir, described_device.Port());
  const Json::Value device = config["devices"][0];
  config["devices"] = Json::Value(Json::arrayValue);
  for (const auto& [data_id, simulator] : devices) {
    Json::Value entry = device;
    entry["data_id"] = data_id;
    entry["peer_address"] = simulator->Address();
    config["devices"].append(entry);
  }
  config["mqtt"]["broker"] = broker.Uri();
  config["mqtt"]["topic_prefix"] = kPrefix;
  config["mqtt"]["home_assistant"] = true;
  config["host_name"] = "e2e";
  LoophostProcess process({"run", "--config", WriteConfig(dir, config)}, dir.File("run"));
  const auto reports_of = [&](unsigned data_id) {
    std::vector<Json::Value> reports;
    for (const MqttSubscriber::Received& message : subscriber.Messages())
      if (message.topic == Topic(data_id, "report")) reports.push_back(ParseJson(message.payload));
    return reports;
  };
  // Until each device that names its inputs has two reports with them, and the silent one two at all.
  const auto named_reports = [&](unsigned data_id) {
    const std::vector<Json::Value> reports = reports_of(data_id);
    return std::count_if(reports.begin(), reports.end(),
                         [](const Json::Value& r) { return r.isMember("names"); });
  };
  const bool published = WaitUntil(
      [&] { return named_reports(11) >= 2 && named_reports(12) >= 2 && reports_of(13).size() >= 2; }, 30s,
      20ms);
  process.Signal(SIGTERM);
  EXPECT_EQ(process.Wait(30s), 128 + SIGTERM) << process.Stderr();
  for (bacnet::SimulatedFieldDevice* simulator : {&described_device, &default_device, &bare_device})
    simulator->Stop();
  std::size_t all = 0, with_names = 0;
  for (const unsigned data_id : {11u, 12u, 13u}) {
    all += reports_of(data_id).size();
    with_names += static_cast<std::size_t>(named_reports(data_id));
  }
  std::printf("reports published %zu, with names %zu\n", all, with_names);
  ASSERT_TRUE(published) << "reports " << all << ", with names " << with_names << "\n"
                         << process.Stdout() << process.Stderr();

  const bacnet::SimulatorConfig defaults = FixedInputsSimulator();
  for (const unsigned data_id : {11u, 12u}) {
    SCOPED_TRACE(data_id);
    const bacnet::SimulatorConfig& told = configs.at(data_id) ? *configs.at(data_id) : defaults;
    bool named = false;
    for (const Json::Value& report : reports_of(data_id)) {
      // Once known, never lost again.
      EXPECT_TRUE(!named || report.isMember("names")) << report.toStyledString();
      named = report.isMember("names");
      if (!named) continue;
      ASSERT_EQ(report["names"].size(), 7u);
      ASSERT_EQ(report["units"].size(), 7u);
      for (const auto& [input, description] : told.descriptions) {
        const std::string key = "ai_" + std::to_string(input);
        EXPECT_EQ(report["names"][key].asString(), description.name) << key;
        EXPECT_EQ(report["units"][key].asString(), bacnet::UnitsName(description.units)) << key;
      }
    }
  }
  for (const Json::Value& report : reports_of(13)) {
    EXPECT_FALSE(report.isMember("names")) << report.toStyledString();
    EXPECT_FALSE(report.isMember("units")) << report.toStyledString();
  }

  // The sensors as last announced, retained, by topic: documented keys
  // only, the names and units of the inputs that tell them.
  const MqttSubscriber discovery(broker.Port(), "homeassistant/#", false, "discovery-subscriber");
  ASSERT_TRUE(discovery.WaitFor(3 * 7));
  std::map<std::string, Json::Value> sensors;
  for (const MqttSubscriber::Received& message : discovery.Messages()) {
    EXPECT_TRUE(message.retained) << message.topic;
    const Json::Value sensor = ParseJson(message.payload);
    EXPECT_EQ(UndocumentedSensorKeys(sensor), std::vector<std::string>()) << message.payload;
    sensors[message.topic] = sensor;
  }
  EXPECT_EQ(sensors.size(), 3u * 7u);
  const auto sensor_of = [&](unsigned data_id, const char* key) {
    return sensors["homeassistant/sensor/loophost_e2e_" + std::to_string(data_id) + "/" + key + "/config"];
  };
  const Json::Value supply = sensor_of(11, "ai_22199");
  EXPECT_EQ(supply["name"].asString(), "Supply \"temperature\"");
  EXPECT_EQ(supply["unit_of_measurement"].asString(), "\u00b0C");
  EXPECT_EQ(supply["device_class"].asString(), "temperature");
  EXPECT_EQ(supply["state_topic"].asString(), Topic(11, "report"));
  const Json::Value valve = sensor_of(11, "ai_22217");
  EXPECT_EQ(valve["unit_of_measurement"].asString(), "%");
  EXPECT_FALSE(valve.isMember("device_class"));
  const Json::Value silent = sensor_of(13, "ai_22199");
  EXPECT_EQ(silent["name"].asString(), "ai_22199");
  EXPECT_FALSE(silent.isMember("unit_of_measurement"));
  EXPECT_EQ(silent["unique_id"].asString(), "loophost_e2e_13_ai_22199");
}

// A topic prefix so long that no report or health message fits the
// broker's packet limit: two devices' runs drop them all, with one line and
// no reconnecting (MQTT 3.1.1: the broker closes a session on the first, and
// again on it alone; MQTT 5: the library knows the limit).
TEST(LoophostMqtt, MessagesLargerThanTheBrokerTakesAreDroppedWithOneLine) {
  if (!ThrowawayMosquitto::Installed()) GTEST_SKIP() << ThrowawayMosquitto::kMissing;
  ThrowawayMosquitto::Options options;
  options.max_packet_size = 1000;
  const std::string prefix(900, 'p');
  const struct {
    const char* protocol;
    unsigned connections;  // at most
    const char* dropped;   // told once
  } cases[] = {
      // The first, one closed on the first report alone, one that finds it
      // too large; one more for a smaller one, which then went alone.
      {"3.1.1", 4, "closed the connection on a message to "},
      {"5", 1, "cannot take a message to "},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.protocol);
    ThrowawayMosquitto broker(options);
    bacnet::SimulatedFieldDevice simulator(FixedInputsSimulator());
    simulator.Start();
    ScratchDirectory dir;
    Json::Value config = LoopConfig(dir, simulator.Port());
    Json::Value second = config["devices"][0];
    second["data_id"] = 4243;
    config["devices"].append(second);
    config["mqtt"]["broker"] = broker.Uri();
    config["mqtt"]["topic_prefix"] = prefix;
    config["mqtt"]["protocol"] = test.protocol;
    LoophostProcess process({"run", "--config", WriteConfig(dir, config), "--seconds", "7"}, dir.File("run"));
    EXPECT_EQ(process.Wait(60s), 0) << process.Stderr();
    simulator.Stop();
    const std::string err = process.Stderr();
    EXPECT_EQ(Occurrences(err, test.dropped), 1u) << err;
    std::smatch connections;
    ASSERT_TRUE(std::regex_search(err, connections, std::regex("connections (\\d+)\n"))) << err;
    EXPECT_GE(std::stoul(connections[1]), 1u) << err;
    EXPECT_LE(std::stoul(connections[1]), test.connections) << err;
    EXPECT_EQ(err.find("dropped 0,"), std::string::npos) << err;
    EXPECT_EQ(Occurrences(err, "MQTT broker"), std::string(test.protocol) == "5" ? 2u : 3u) << err;
    EXPECT_EQ(Occurrences(err, "connection was lost"), 0u) << err;
    EXPECT_EQ(Occurrences(err, "reached again"), 0u) << err;
  }
}

}  // namespace
