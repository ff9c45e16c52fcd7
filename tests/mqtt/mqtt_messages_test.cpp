#include "host_program/mqtt/mqtt_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "host_program/text/float_text.h"
#include "known_history.h"
#include "parse_json.h"
#include "received_record.h"

namespace loophost {
namespace {

// 2024-05-01 12:00:00 UTC.
constexpr std::int64_t kNoon = 1714564800;

// A zone one hour east of UTC, without summer time, for the whole test.
class MqttMessages : public testing::Test {
 protected:
  // POSIX counts the TZ offset westward, so "XXX-1" is one hour east of UTC, and kNoon, 12:00 UTC,
  // must come out as 13:00:00+01:00. tzset() makes the C library take up the changed variable.
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    if (zone) saved_zone_ = zone;
    setenv("TZ", "XXX-1", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_zone_.empty())
      unsetenv("TZ");
    else
      setenv("TZ", saved_zone_.c_str(), 1);
    tzset();
  }

 private:
  // Stays empty when TZ was not set, and TearDown then removes the variable instead of setting it.
  // A TZ that was set but empty is treated the same way.
  std::string saved_zone_;
};

TEST_F(MqttMessages, AReportCarriesTimeWithOffsetValuesByInputAndWhatIsKnownOfThem) {
  const float values[7] = {1.5f, -0.1f, 3.14159274f, 1e-7f, 0, 22217, 100.25f};
  const std::vector<unsigned char> record = LoopRecordBytes(42, values, kNoon);
  auto labels = std::make_shared<PointLabels>();
  (*labels)[0] = {"Supply temperature", "°C", 62};
  (*labels)[6] = {"Valve", "", std::nullopt};
  LoopRecord received =
      ReceivedRecord(42, "zelk_loop_t_b", record.data(), static_cast<unsigned>(record.size()));
  received.labels = labels;
  const MqttMessage message = ReportMessage("site/hall", received, 5156);
  EXPECT_EQ(message.topic, "site/hall/42/report");
  EXPECT_TRUE(message.retained);
  const Json::Value json = ParseJson(message.payload);
  EXPECT_EQ(json["schema_version"].asInt(), kPayloadSchemaVersion);
  EXPECT_EQ(json["data_id"].asUInt(), 42u);
  EXPECT_EQ(json["data_type_id"].asInt(), 5156);
  EXPECT_EQ(json["model"].asString(), "zelk_loop_t_b");
  EXPECT_EQ(json["time"].asString(), "2024-05-01T13:00:00+01:00");
  EXPECT_EQ(json["local_time"].asString(), "2024-05-01 13:00:00");
  // The report line and the message are one payload.
  EXPECT_EQ(message.payload, FormatReportLine(received, 5156));
  for (unsigned k = 0; k < 7; ++k) {
    const std::string key = "ai_" + std::to_string(22199 + 3 * k);
    // The same text as the report lines, not a rounding of its own.
    EXPECT_NE(message.payload.find("\"" + key + "\":" + FloatText(values[k])), std::string::npos)
        << message.payload;
    EXPECT_FLOAT_EQ(json["values"][key].asFloat(), values[k]);
  }
  EXPECT_EQ(json["names"]["ai_22199"].asString(), "Supply temperature");
  EXPECT_EQ(json["names"]["ai_22217"].asString(), "Valve");
  EXPECT_FALSE(json["names"].isMember("ai_22202"));
  EXPECT_EQ(json["units"]["ai_22199"].asString(), "°C");
  EXPECT_EQ(json["units"].size(), 1u);
  EXPECT_EQ(json["record"].asString().size(), 2 * record.size());
}

TEST_F(MqttMessages, AReportOfOtherBytesOrNoTimeSaysSo) {
  const unsigned char short_bytes[3] = {1, 2, 3};
  const Json::Value odd = ParseJson(ReportMessage("p", ReceivedRecord(7, "m", short_bytes, 3), 9).payload);
  EXPECT_TRUE(odd["time"].isNull());
  EXPECT_TRUE(odd["values"].isNull());
  EXPECT_FALSE(odd.isMember("names"));
  EXPECT_EQ(odd["record"].asString(), "010203");

  const float values[7] = {std::nanf(""), 1, 2, 3, 4, 5, 6};
  std::vector<unsigned char> record = LoopRecordBytes(7, values, kNoon);
  std::fill(record.begin() + 32, record.end(), 0);  // the not-a-date time
  const Json::Value timeless = ParseJson(
      ReportMessage("p", ReceivedRecord(7, "m", record.data(), static_cast<unsigned>(record.size())), 5156)
          .payload);
  EXPECT_TRUE(timeless["time"].isNull());
  EXPECT_TRUE(timeless["local_time"].isNull());
  EXPECT_TRUE(timeless["values"]["ai_22199"].isNull());  // JSON has no NaN
  EXPECT_EQ(timeless["values"]["ai_22202"].asFloat(), 1);
}

TEST_F(MqttMessages, AlarmsAndChangeReportsAreNotRetainedAndKeepTheirFields) {
  AlarmEntry threshold;
  threshold.kind = "threshold_bool";
  threshold.data_id = 9;
  threshold.model = "zelk_loop_t_b";
  threshold.signal = "loop_input_2";
  threshold.alarm_id = "001003002";
  threshold.value_text = "on";
  threshold.message = "Loop \"input\" 2 out of range";
  threshold.active = 1;
  threshold.level = 2;
  const MqttMessage alarm = AlarmMessage("p", threshold, kNoon);
  EXPECT_EQ(alarm.topic, "p/9/alarm");
  EXPECT_FALSE(alarm.retained);
  const Json::Value json = ParseJson(alarm.payload);
  EXPECT_EQ(json["schema_version"].asInt(), kPayloadSchemaVersion);
  EXPECT_EQ(json["time"].asString(), "2024-05-01T13:00:00+01:00");
  EXPECT_EQ(json["kind"].asString(), "threshold_bool");
  EXPECT_EQ(json["message"].asString(), "Loop \"input\" 2 out of range");
  EXPECT_EQ(json["active"].asInt(), 1);
  EXPECT_EQ(json["level"].asInt(), 2);
  EXPECT_FALSE(json.isMember("value"));
  EXPECT_FALSE(json.isMember("signal_name"));

  AlarmEntry change;
  change.kind = "change_report";
  change.data_id = 9;
  change.signal = "001001003";
  change.value = 0.1f;
  const MqttMessage report = AlarmMessage("p", change, kNoon);
  EXPECT_NE(report.payload.find("\"value\":" + FloatText(0.1f)), std::string::npos) << report.payload;
}

TEST_F(MqttMessages, HealthTellsTheStateTheLastGoodRoundAndFailedReadsByCause) {
  DeviceHealth::Snapshot health;
  health.data_id = 5;
  health.model = "zelk_loop_t_b";
  EXPECT_STREQ(HealthState(health), "starting");  // no round yet, no failed pass
  health.consecutive_failed_passes = 1;
  EXPECT_STREQ(HealthState(health), "failing");
  health.consecutive_failed_passes = 0;
  health.rounds = 3;
  health.reads = 30;
  health.last_good_round = kNoon + 0.75;
  EXPECT_STREQ(HealthState(health), "good");
  health.consecutive_failed_passes = 2;
  health.failed[static_cast<std::size_t>(ReadFailure::kTimeout)] = 4;
  health.failed[static_cast<std::size_t>(ReadFailure::kSendFailure)] = 1;
  EXPECT_STREQ(HealthState(health), "failing");
  const MqttMessage message = HealthMessage("p", health);
  EXPECT_EQ(message.topic, "p/5/health");
  const Json::Value json = ParseJson(message.payload);
  EXPECT_EQ(json["schema_version"].asInt(), kPayloadSchemaVersion);
  EXPECT_EQ(json["state"].asString(), "failing");
  EXPECT_EQ(json["last_good_round"].asString(), "2024-05-01T13:00:00+01:00");
  EXPECT_EQ(json["consecutive_failed_passes"].asUInt(), 2u);
  EXPECT_EQ(json["failed_reads"]["timeout"].asUInt(), 4u);
  EXPECT_EQ(json["failed_reads"]["send_failure"].asUInt(), 1u);
  EXPECT_EQ(json["failed_reads"]["abort"].asUInt(), 0u);
  EXPECT_EQ(json["failed_reads"].size(), kReadFailureCount);

  health.last_good_round = 0;
  EXPECT_TRUE(ParseJson(HealthMessage("p", health).payload)["last_good_round"].isNull());
}

TEST_F(MqttMessages, StatusIsRetainedOnlineOrOffline) {
  EXPECT_EQ(StatusTopic("loophost/desk"), "loophost/desk/status");
  const MqttMessage online = StatusMessage("loophost/desk", true);
  EXPECT_EQ(online.payload, "online");
  EXPECT_TRUE(online.retained);
  EXPECT_EQ(StatusMessage("loophost/desk", false).payload, "offline");
}

}  // namespace
}  // namespace loophost
