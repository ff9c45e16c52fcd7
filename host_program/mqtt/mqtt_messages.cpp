#include "host_program/mqtt/mqtt_messages.h"

#include <json/writer.h>

#include <cmath>
#include <optional>

#include "host_program/text/float_text.h"
#include "host_program/text/local_time.h"

namespace loophost {
namespace {

// The result includes the surrounding quotes, so callers add none.
std::string Quoted(const std::string& text) { return Json::valueToQuotedString(text.c_str()); }

std::string Topic(const std::string& prefix, unsigned data_id, const char* what) {
  return prefix + "/" + std::to_string(data_id) + "/" + what;
}

// {"schema_version":N,"data_id":N,"model":"..." of every payload but the report's.
std::string PayloadHead(unsigned data_id, const std::string& model) {
  return "{\"schema_version\":" + std::to_string(kPayloadSchemaVersion) +
         ",\"data_id\":" + std::to_string(data_id) + ",\"model\":" + Quoted(model);
}

// Adds ,"key":value for each that is there.
void AddText(std::string& json, const char* key, const std::optional<std::string>& text) {
  // The comma comes first, so the object must already hold a member; the key is written unescaped
  // and has to be a plain literal.
  if (text) json += std::string(",\"") + key + "\":" + Quoted(*text);
}
void AddInteger(std::string& json, const char* key, const std::optional<std::int64_t>& number) {
  if (number) json += std::string(",\"") + key + "\":" + std::to_string(*number);
}

// JSON has no NaN or infinity, so these become null.
std::string Number(float value) { return std::isfinite(value) ? FloatText(value) : "null"; }

}  // namespace

std::string OffsetTimeText(std::int64_t seconds) {
  std::string offset = FormatLocal(seconds, "%z");  // "+0100"
  // Puts the colon in after the hours, "+0100" becoming "+01:00"; a text of another length is left
  // as it is.
  if (offset.size() == 5) offset.insert(3, ":");
  return FormatLocal(seconds, "%Y-%m-%dT%H:%M:%S") + offset;
}

std::string StatusTopic(const std::string& prefix) { return prefix + "/status"; }

MqttMessage StatusMessage(const std::string& prefix, bool online) {
  return {StatusTopic(prefix), online ? "online" : "offline", true};
}

std::string ReportTopic(const std::string& prefix, unsigned data_id) {
  return Topic(prefix, data_id, "report");
}

MqttMessage ReportMessage(const std::string& prefix, const LoopRecord& record, int data_type_id) {
  return {ReportTopic(prefix, record.data_id), FormatReportLine(record, data_type_id), true};
}

MqttMessage AlarmMessage(const std::string& prefix, const AlarmEntry& alarm, std::int64_t seconds) {
  std::string json = PayloadHead(alarm.data_id, alarm.model) +
                     ",\"time\":" + Quoted(OffsetTimeText(seconds)) + ",\"kind\":" + Quoted(alarm.kind) +
                     ",\"signal\":" + Quoted(alarm.signal);
  AddText(json, "signal_name", alarm.signal_name);
  AddText(json, "alarm_id", alarm.alarm_id);
  if (alarm.value) json += ",\"value\":" + Number(static_cast<float>(*alarm.value));
  AddText(json, "value_text", alarm.value_text);
  AddText(json, "message", alarm.message);
  AddInteger(json, "active", alarm.active);
  AddInteger(json, "level", alarm.level);
  AddInteger(json, "check_kind", alarm.check_kind);
  return {Topic(prefix, alarm.data_id, "alarm"), json + "}", false};
}

std::string HealthTopic(const std::string& prefix, unsigned data_id) {
  return Topic(prefix, data_id, "health");
}

const char* HealthState(const DeviceHealth::Snapshot& health) {
  // Tested first, so failure outranks earlier success: 40 rounds and one failed pass is "failing",
  // and a device with neither is "starting". MqttFeed compares these texts to notice a change.
  if (health.consecutive_failed_passes > 0) return "failing";
  return health.rounds > 0 ? "good" : "starting";
}

MqttMessage HealthMessage(const std::string& prefix, const DeviceHealth::Snapshot& health) {
  std::string json = PayloadHead(health.data_id, health.model) + ",\"state\":\"" + HealthState(health) +
                     "\",\"last_good_round\":";
  json += health.last_good_round > 0
              ? Quoted(OffsetTimeText(static_cast<std::int64_t>(std::floor(health.last_good_round))))
              : "null";
  json += ",\"consecutive_failed_passes\":" + std::to_string(health.consecutive_failed_passes) +
          ",\"rounds\":" + std::to_string(health.rounds) + ",\"reads\":" + std::to_string(health.reads) +
          ",\"failed_reads\":{";
  for (std::size_t cause = 0; cause < kReadFailureCount; ++cause)
    json += (cause == 0 ? "\"" : ",\"") + std::string(CauseName(static_cast<ReadFailure>(cause))) +
            "\":" + std::to_string(health.failed[cause]);
  return {HealthTopic(prefix, health.data_id), json + "}}", true};
}

}  // namespace loophost
