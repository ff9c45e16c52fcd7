#include "host_program/mqtt/mqtt_messages.h"

#include <cmath>
#include <optional>

#include <json/writer.h>

#include "host_program/text/float_text.h"
#include "host_program/text/local_time.h"

namespace loophost {
namespace {

std::string Quoted(const std::string& text) { return Json::valueToQuotedString(text.c_str()); }

std::string InputKey(unsigned k) { return "ai_" + std::to_string(InputInstance(k)); }

std::string Topic(const std::string& prefix, unsigned data_id, const char* what) {
  return prefix + "/" + std::to_string(data_id) + "/" + what;
}

// Adds ,"key":value for each that is there.
void AddText(std::string& json, const char* key, const std::optional<std::string>& text) {
  if (text) json += std::string(",\"") + key + "\":" + Quoted(*text);
}
void AddInteger(std::string& json, const char* key, const std::optional<std::int64_t>& number) {
  if (number) json += std::string(",\"") + key + "\":" + std::to_string(*number);
}

std::string Number(float value) { return std::isfinite(value) ? FloatText(value) : "null"; }

// {"ai_22199":"...",...} of the labels' `field`, or nothing when none is known.
std::optional<std::string> LabelObject(const LabelSnapshot& labels, std::string PointLabel::*field) {
  if (!labels) return std::nullopt;
  std::string object;
  for (unsigned k = 0; k < kValueCount; ++k) {
    const std::string& text = (*labels)[k].*field;
    if (text.empty()) continue;
    object += (object.empty() ? "{" : ",") + Quoted(InputKey(k)) + ":" + Quoted(text);
  }
  if (object.empty()) return std::nullopt;
  return object + "}";
}

}  // namespace

std::string OffsetTimeText(std::int64_t seconds) {
  std::string offset = FormatLocal(seconds, "%z");  // "+0100"
  if (offset.size() == 5) offset.insert(3, ":");
  return FormatLocal(seconds, "%Y-%m-%dT%H:%M:%S") + offset;
}

std::string StatusTopic(const std::string& prefix) { return prefix + "/status"; }

MqttMessage StatusMessage(const std::string& prefix, bool online) {
  return {StatusTopic(prefix), online ? "online" : "offline", true};
}

MqttMessage ReportMessage(const std::string& prefix, const LoopRecord& record) {
  std::string json = "{\"data_id\":" + std::to_string(record.data_id) + ",\"model\":" +
                     Quoted(record.model) + ",\"time\":";
  json += record.time.seconds ? Quoted(OffsetTimeText(*record.time.seconds)) : "null";
  json += ",\"values\":";
  if (record.values) {
    for (unsigned k = 0; k < kValueCount; ++k)
      json += (k == 0 ? "{" : ",") + Quoted(InputKey(k)) + ":" + Number((*record.values)[k]);
    json += '}';
  } else {
    json += "null";
  }
  if (const std::optional<std::string> names = LabelObject(record.labels, &PointLabel::name))
    json += ",\"names\":" + *names;
  if (const std::optional<std::string> units = LabelObject(record.labels, &PointLabel::unit))
    json += ",\"units\":" + *units;
  const RecordBytes& bytes = record.bytes;
  json += ",\"record\":\"" + (bytes.data() ? ToHex(bytes.data(), bytes.size()) : std::string()) + "\"}";
  return {Topic(prefix, record.data_id, "report"), json, true};
}

MqttMessage AlarmMessage(const std::string& prefix, const AlarmEntry& alarm, std::int64_t seconds) {
  std::string json = "{\"data_id\":" + std::to_string(alarm.data_id) + ",\"model\":" +
                     Quoted(alarm.model) + ",\"time\":" + Quoted(OffsetTimeText(seconds)) +
                     ",\"kind\":" + Quoted(alarm.kind) + ",\"signal\":" + Quoted(alarm.signal);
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

const char* HealthState(const DeviceHealth::Snapshot& health) {
  if (health.consecutive_failed_passes > 0) return "failing";
  return health.rounds > 0 ? "good" : "starting";
}

MqttMessage HealthMessage(const std::string& prefix, const DeviceHealth::Snapshot& health) {
  std::string json = "{\"data_id\":" + std::to_string(health.data_id) + ",\"model\":" +
                     Quoted(health.model) + ",\"state\":\"" +
                     HealthState(health) + "\",\"last_good_round\":";
  json += health.last_good_round > 0
              ? Quoted(OffsetTimeText(static_cast<std::int64_t>(std::floor(health.last_good_round))))
              : "null";
  json += ",\"consecutive_failed_passes\":" + std::to_string(health.consecutive_failed_passes) +
          ",\"rounds\":" + std::to_string(health.rounds) + ",\"reads\":" +
          std::to_string(health.reads) + ",\"failed_reads\":{";
  for (std::size_t cause = 0; cause < kReadFailureCount; ++cause)
    json += (cause == 0 ? "\"" : ",\"") + std::string(CauseName(static_cast<ReadFailure>(cause))) +
            "\":" + std::to_string(health.failed[cause]);
  return {Topic(prefix, health.data_id, "health"), json + "}}", true};
}

}  // namespace loophost
