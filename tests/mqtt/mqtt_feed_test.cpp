#include "host_program/mqtt/mqtt_feed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "home_assistant_sensor.h"
#include "host_program/health/status_file.h"
#include "host_program/history/open/open_history.h"
#include "host_program/output/report_line.h"
#include "host_program/run/loop_host_services.h"
#include "known_history.h"
#include "mqtt_subscriber.h"
#include "parse_json.h"
#include "payload_schema.h"
#include "received_record.h"
#include "scratch_directory.h"
#include "stand_in_device.h"
#include "throwaway_mosquitto.h"
#include "wait_until.h"

namespace loophost {
namespace {

constexpr const char* kPrefix = "loophost/feed";
constexpr const char* kDiscoveryPrefix = "ha-test";
// "desk.site" as a node id: its '.' made '_'.
constexpr const char* kNode = "loophost_desk_site_77";

DeviceConfig Device(unsigned data_id) {
  DeviceConfig device;
  device.model = "zelk_loop_t_b";
  device.data_id = data_id;
  return device;
}

// The host's services with a feed to a broker of the test's own.
class MqttFeeding : public testing::Test {
 protected:
  void SetUp() override {
    if (!ThrowawayMosquitto::Installed()) GTEST_SKIP() << ThrowawayMosquitto::kMissing;
    broker_ = std::make_unique<ThrowawayMosquitto>();
    subscriber_ = std::make_unique<MqttSubscriber>(broker_->Port(), std::string(kPrefix) + "/#");
    discovery_ = std::make_unique<MqttSubscriber>(broker_->Port(), std::string(kDiscoveryPrefix) + "/#",
                                                  false, "discovery-subscriber");
    MqttSettings settings;
    settings.broker = broker_->Uri();
    settings.host = "127.0.0.1";
    settings.port = broker_->Port();
    settings.client_id = "feed-test";
    settings.topic_prefix = kPrefix;
    settings.home_assistant = true;
    settings.discovery_prefix = kDiscoveryPrefix;
    settings.host_name = "desk.site";
    MqttFeed::Timing timing;
    timing.health_check = std::chrono::milliseconds(10);
    counters_.health.Add(77, "zelk_loop_t_b");
    feed_ = std::make_shared<MqttFeed>(settings, counters_, timing, MqttPublisher::Limits());
    feed_->SetDevices({Device(77)});
    services_ = std::make_unique<LoopHostServices>(
        bacnet::ClientSettings{}, std::make_shared<HistoryWriter>(store_, counters_),
        [](const LoopRecord&, int) {}, counters_, feed_);
  }

  // The payloads that arrived on a topic, in order.
  std::vector<Json::Value> On(const std::string& suffix) const {
    std::vector<Json::Value> payloads;
    // An empty payload is how MQTT clears a retained topic; it is no JSON, so it is left out and
    // not counted.
    for (const MqttSubscriber::Received& message : subscriber_->Messages())
      if (message.topic == std::string(kPrefix) + "/" + suffix && !message.payload.empty())
        payloads.push_back(ParseJson(message.payload));
    return payloads;
  }
  // Waits for at least count messages, so a test may index up to count - 1 afterwards.
  bool WaitFor(const std::string& suffix, std::size_t count) const {
    return WaitUntil([&] { return On(suffix).size() >= count; }, std::chrono::seconds(10));
  }

  // The discovery payloads of device 77's input `key` that arrived, in order.
  std::vector<MqttSubscriber::Received> ConfigsOf(const std::string& key) const {
    std::vector<MqttSubscriber::Received> configs;
    const std::string topic = std::string(kDiscoveryPrefix) + "/sensor/" + kNode + "/" + key + "/config";
    for (const MqttSubscriber::Received& message : discovery_->Messages())
      if (message.topic == topic) configs.push_back(message);
    return configs;
  }

  ScratchDirectory dir_;
  HostCounters counters_;
  std::shared_ptr<HistoryStore> store_ = OpenHistoryForWriting(dir_.File("history.db"), "desk");
  std::unique_ptr<ThrowawayMosquitto> broker_;
  std::unique_ptr<MqttSubscriber> subscriber_;
  std::unique_ptr<MqttSubscriber> discovery_;
  std::shared_ptr<MqttFeed> feed_;
  std::unique_ptr<LoopHostServices> services_;
  StandInDevice device_{77, "zelk_loop_t_b"};
};

TEST_F(MqttFeeding, ReportsAlarmsAndHealthOfTheDevicesArePublished) {
  const float values[7] = {1, 2, 3, 4, 5, 6, 7.5f};
  const std::vector<unsigned char> record = LoopRecordBytes(77, values, 1714564800);
  services_->SendSP(device_, 1, record.data(), static_cast<unsigned>(record.size()), false);
  services_->CheckThreshold(device_, "001601001", "Loop input 1", 42.5f, 1);
  services_->CheckThresholdBool(device_, 3, "loop_input_2", "001003002", "88.5", "Loop input 2 out of range",
                                true, 2);
  services_->CheckAOReport(device_, "001001001", -1.25f);

  ASSERT_TRUE(WaitFor("77/report", 1));
  EXPECT_EQ(On("77/report")[0]["values"]["ai_22217"].asFloat(), 7.5f);
  ASSERT_TRUE(WaitFor("77/alarm", 3));
  const std::vector<Json::Value> alarms = On("77/alarm");
  EXPECT_EQ(alarms[0]["kind"].asString(), "threshold");
  EXPECT_EQ(alarms[0]["signal_name"].asString(), "Loop input 1");
  EXPECT_EQ(alarms[1]["message"].asString(), "Loop input 2 out of range");
  EXPECT_EQ(alarms[2]["kind"].asString(), "change_report");
  EXPECT_EQ(alarms[2]["value"].asFloat(), -1.25f);

  // Health at once (no round yet), and again as soon as a round makes it good.
  ASSERT_TRUE(WaitFor("77/health", 1));
  EXPECT_EQ(On("77/health")[0]["state"].asString(), "starting");
  services_->SaveDeviceHistory(device_, record.data(), static_cast<unsigned>(record.size()));
  ASSERT_TRUE(WaitFor("77/health", 2));
  EXPECT_EQ(On("77/health")[1]["state"].asString(), "good");
  EXPECT_EQ(On("77/health")[1]["failed_reads"]["timeout"].asUInt(), 0u);

  const std::string status = StatusText(counters_);
  EXPECT_NE(status.find("loophost_mqtt_connected 1\n"), std::string::npos) << status;
  EXPECT_NE(status.find("loophost_mqtt_published_total "), std::string::npos) << status;

  // Every payload, the alarms' of each kind among them, as the schemas say.
  std::vector<KindedPayload> payloads;
  for (const MqttSubscriber::Received& message : subscriber_->Messages())
    payloads.push_back({PayloadKindOfTopic(message.topic), message.payload});
  EXPECT_EQ(PayloadSchemaFaults(payloads, dir_.File("payloads.jsonl")), "");
}

TEST_F(MqttFeeding, ADeviceTakenAwayHasItsRetainedTopicsCleared) {
  const float values[7] = {1, 2, 3, 4, 5, 6, 7};
  const std::vector<unsigned char> record = LoopRecordBytes(77, values, 1714564800);
  services_->SendSP(device_, 1, record.data(), static_cast<unsigned>(record.size()), false);
  ASSERT_TRUE(WaitFor("77/report", 1));
  ASSERT_TRUE(WaitFor("77/health", 1));
  counters_.health.Add(78, "zelk_loop_t_b");
  feed_->SetDevices({Device(78)});
  ASSERT_TRUE(WaitFor("78/health", 1));
  feed_->Stop();

  const MqttSubscriber late(broker_->Port(), std::string(kPrefix) + "/#", false, "late");
  ASSERT_TRUE(late.WaitFor(std::string(kPrefix) + "/status", "offline"));
  // The broker hands the retained topics over in an order of its own.
  const auto has_new_health = [&] {
    for (const MqttSubscriber::Received& message : late.Messages())
      if (message.topic == std::string(kPrefix) + "/78/health") return true;
    return false;
  };
  EXPECT_TRUE(WaitUntil(has_new_health, std::chrono::seconds(10)));
  for (const MqttSubscriber::Received& message : late.Messages())
    EXPECT_EQ(message.topic.find(std::string(kPrefix) + "/77/"), std::string::npos) << message.topic;
}

LabelSnapshot Labels(const std::string& name, const std::string& unit, std::uint32_t unit_number) {
  auto labels = std::make_shared<PointLabels>();
  (*labels)[0] = {name, unit, unit_number};
  (*labels)[6] = {"Valve", "percent", 98};
  return labels;
}

// Each input a sensor of its own, announced at the device's first report and
// again only when its names or units change; taken away with the device.
TEST_F(MqttFeeding, HomeAssistantSensorsFollowTheLabelsAndGoWithTheDevice) {
  const float values[7] = {1, 2, 3, 4, 5, 6, 7};
  const std::vector<unsigned char> bytes = LoopRecordBytes(77, values, 1714564800);
  LoopRecord record = ReceivedRecord(77, "zelk_loop_t_b", bytes.data(), static_cast<unsigned>(bytes.size()));
  const LabelSnapshot celsius = Labels("Supply", "degrees-Celsius", 62);
  const LabelSnapshot kelvin = Labels("Supply", "degrees-Kelvin", 63);
  // (labels of the record, sensors announced by then)
  const std::vector<std::pair<LabelSnapshot, std::size_t>> steps = {
      {nullptr, 1},
      {nullptr, 1},                                  // the same: not again
      {celsius, 2},                                  // names and units read
      {Labels("Supply", "degrees-Celsius", 62), 2},  // read again, the same
      {kelvin, 3},                                   // a unit changed
      {Labels("Return", "degrees-Kelvin", 63), 4}};  // a name changed
  for (std::size_t step = 0; step < steps.size(); ++step) {
    SCOPED_TRACE(step);
    record.labels = steps[step].first;
    feed_->Report(record, 5156);
    // The sensors go before the report they stand for.
    ASSERT_TRUE(WaitFor("77/report", step + 1));
    ASSERT_TRUE(WaitUntil([&] { return ConfigsOf("ai_22217").size() >= steps[step].second; },
                          std::chrono::seconds(10)));
    for (unsigned k = 0; k < kValueCount; ++k)
      EXPECT_EQ(ConfigsOf(InputKey(k)).size(), steps[step].second) << k;
  }

  struct Expected {
    const char* key;
    std::size_t announcement;
    const char* name;
    const char* unit;          // null: none
    const char* device_class;  // null: none
  };
  const Expected expected[] = {
      {"ai_22199", 0, "ai_22199", nullptr, nullptr}, {"ai_22199", 1, "Supply", "\u00b0C", "temperature"},
      {"ai_22199", 2, "Supply", "K", "temperature"}, {"ai_22199", 3, "Return", "K", "temperature"},
      {"ai_22202", 3, "ai_22202", nullptr, nullptr}, {"ai_22217", 0, "ai_22217", nullptr, nullptr},
      {"ai_22217", 3, "Valve", "%", nullptr}};
  for (const Expected& sensor : expected) {
    SCOPED_TRACE(std::string(sensor.key) + " #" + std::to_string(sensor.announcement));
    const MqttSubscriber::Received message = ConfigsOf(sensor.key).at(sensor.announcement);
    const Json::Value config = ParseJson(message.payload);
    EXPECT_EQ(UndocumentedSensorKeys(config), std::vector<std::string>()) << message.payload;
    EXPECT_EQ(config["unique_id"].asString(), std::string(kNode) + "_" + sensor.key);
    EXPECT_EQ(config["name"].asString(), sensor.name);
    EXPECT_EQ(config.isMember("unit_of_measurement"), sensor.unit != nullptr) << message.payload;
    EXPECT_EQ(config.get("unit_of_measurement", "").asString(), sensor.unit ? sensor.unit : "");
    EXPECT_EQ(config.isMember("device_class"), sensor.device_class != nullptr) << message.payload;
    EXPECT_EQ(config.get("device_class", "").asString(), sensor.device_class ? sensor.device_class : "");
    EXPECT_EQ(config["state_topic"].asString(), std::string(kPrefix) + "/77/report");
    EXPECT_NE(config["value_template"].asString().find("['" + std::string(sensor.key) + "']"),
              std::string::npos);
    EXPECT_EQ(config["device"]["identifiers"][0].asString(), kNode);
    EXPECT_EQ(config["device"]["manufacturer"].asString(), "loophost");
    EXPECT_EQ(config["device"]["model"].asString(), "zelk_loop_t_b");
    ASSERT_EQ(config["availability"].size(), 2u);
    EXPECT_EQ(config["availability"][0]["topic"].asString(), std::string(kPrefix) + "/status");
    EXPECT_EQ(config["availability"][1]["topic"].asString(), std::string(kPrefix) + "/77/health");
    EXPECT_EQ(config["availability_mode"].asString(), "all");
  }

  // Retained: a subscriber that comes later gets each sensor as last announced.
  {
    const MqttSubscriber late(broker_->Port(), std::string(kDiscoveryPrefix) + "/#", false, "late-discovery");
    ASSERT_TRUE(late.WaitFor(kValueCount));
    for (const MqttSubscriber::Received& message : late.Messages()) {
      EXPECT_TRUE(message.retained) << message.topic;
      EXPECT_EQ(message.payload,
                ConfigsOf(message.topic.substr(message.topic.rfind("/ai_") + 1, 8)).back().payload);
    }
  }

  // Taken away by a reload: its sensors are removed, a late subscriber finds none.
  feed_->SetDevices({});
  ASSERT_TRUE(WaitUntil([&] { return ConfigsOf("ai_22217").size() == 5; }, std::chrono::seconds(10)));
  for (unsigned k = 0; k < kValueCount; ++k) {
    const std::vector<MqttSubscriber::Received> configs = ConfigsOf(InputKey(k));
    ASSERT_EQ(configs.size(), 5u) << k;
    EXPECT_EQ(configs.back().payload, "");
  }
  feed_->Stop();
  const MqttSubscriber late(broker_->Port(), "#", false, "late");
  ASSERT_TRUE(late.WaitFor(std::string(kPrefix) + "/status", "offline"));
  for (const MqttSubscriber::Received& message : late.Messages())
    EXPECT_EQ(message.topic.find(kDiscoveryPrefix), std::string::npos) << message.topic;
}

}  // namespace
}  // namespace loophost
