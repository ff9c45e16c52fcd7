#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host_program/health/status_file.h"
#include "host_program/history/open/open_history.h"
#include "host_program/mqtt/mqtt_feed.h"
#include "host_program/run/loop_host_services.h"
#include "known_history.h"
#include "mqtt_subscriber.h"
#include "parse_json.h"
#include "scratch_directory.h"
#include "stand_in_device.h"
#include "throwaway_mosquitto.h"
#include "wait_until.h"

namespace loophost {
namespace {

constexpr const char* kPrefix = "loophost/feed";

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
    MqttSettings settings;
    settings.broker = broker_->Uri();
    settings.host = "127.0.0.1";
    settings.port = broker_->Port();
    settings.client_id = "feed-test";
    settings.topic_prefix = kPrefix;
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
    for (const MqttSubscriber::Received& message : subscriber_->Messages())
      if (message.topic == std::string(kPrefix) + "/" + suffix && !message.payload.empty())
        payloads.push_back(ParseJson(message.payload));
    return payloads;
  }
  bool WaitFor(const std::string& suffix, std::size_t count) const {
    return WaitUntil([&] { return On(suffix).size() >= count; }, std::chrono::seconds(10));
  }

  ScratchDirectory dir_;
  HostCounters counters_;
  std::shared_ptr<HistoryStore> store_ = OpenHistoryForWriting(dir_.File("history.db"), "desk");
  std::unique_ptr<ThrowawayMosquitto> broker_;
  std::unique_ptr<MqttSubscriber> subscriber_;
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
  for (const MqttSubscriber::Received& message : late.Messages())
    EXPECT_EQ(message.topic.find(std::string(kPrefix) + "/77/"), std::string::npos) << message.topic;
  bool new_health = false;
  for (const MqttSubscriber::Received& message : late.Messages())
    new_health = new_health || message.topic == std::string(kPrefix) + "/78/health";
  EXPECT_TRUE(new_health);
}

}  // namespace
}  // namespace loophost
