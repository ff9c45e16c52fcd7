#include "host_program/mqtt/discovery_messages.h"

#include <json/value.h>
#include <json/writer.h>

#include <optional>

#include "bacnet/codec/engineering_units.h"
#include "host_program/mqtt/mqtt_messages.h"
#include "host_program/output/report_line.h"

namespace loophost {
namespace {

// Home Assistant takes only these characters in a node or object id.
std::string NodeId(const MqttSettings& settings, unsigned data_id) {
  std::string node = "loophost_" + settings.host_name + "_" + std::to_string(data_id);
  for (char& c : node) {
    const bool kept =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!kept) c = '_';
  }
  return node;
}

std::string ConfigTopic(const MqttSettings& settings, unsigned data_id, unsigned k) {
  return settings.discovery_prefix + "/sensor/" + NodeId(settings, data_id) + "/" + InputKey(k) + "/config";
}

Json::Value Availability(const std::string& topic, const char* value_template) {
  Json::Value entry(Json::objectValue);
  entry["topic"] = topic;
  if (value_template) entry["value_template"] = value_template;
  return entry;
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

}  // namespace

std::vector<MqttMessage> DiscoveryMessages(const MqttSettings& settings, const LoopRecord& record) {
  const std::string node = NodeId(settings, record.data_id);
  Json::Value device(Json::objectValue);
  device["identifiers"].append(node);
  device["name"] = record.model + " " + std::to_string(record.data_id) + " on " + settings.host_name;
  device["model"] = record.model;
  device["manufacturer"] = "loophost";

  Json::Value availability(Json::arrayValue);
  availability.append(Availability(StatusTopic(settings.topic_prefix), nullptr));
  // A device is there once a round went through, until a pass fails.
  availability.append(Availability(HealthTopic(settings.topic_prefix, record.data_id),
                                   "{{ 'online' if value_json.state == 'good' else 'offline' }}"));

  std::vector<MqttMessage> messages;
  for (unsigned k = 0; k < kValueCount; ++k) {
    const std::string key = InputKey(k);
    const PointLabel label = record.labels ? (*record.labels)[k] : PointLabel();
    Json::Value sensor(Json::objectValue);
    sensor["unique_id"] = node + "_" + key;
    sensor["name"] = label.name.empty() ? key : label.name;
    sensor["device"] = device;
    sensor["state_topic"] = ReportTopic(settings.topic_prefix, record.data_id);
    // ['values'], not .values: that is the dictionary's method. A report
    // without values leaves the state unknown.
    sensor["value_template"] = "{{ value_json['values']['" + key + "'] if value_json['values'] else None }}";
    sensor["state_class"] = "measurement";
    if (const std::optional<bacnet::UnitDisplay> display =
            bacnet::LabelUnitDisplay(label.unit_number, label.unit)) {
      sensor["unit_of_measurement"] = display->symbol;
      if (display->quantity) sensor["device_class"] = display->quantity;
    }
    sensor["availability"] = availability;
    sensor["availability_mode"] = "all";
    sensor["qos"] = settings.qos;
    messages.push_back({ConfigTopic(settings, record.data_id, k), Compact(sensor), true});
  }
  return messages;
}

bool SameNamesAndUnits(const LabelSnapshot& one, const LabelSnapshot& other) {
  if (one == other) return true;
  if (!one || !other) return false;
  for (unsigned k = 0; k < kValueCount; ++k) {
    const PointLabel& a = (*one)[k];
    const PointLabel& b = (*other)[k];
    if (a.name != b.name || a.unit != b.unit || a.unit_number != b.unit_number) return false;
  }
  return true;
}

std::vector<MqttMessage> DiscoveryClearMessages(const MqttSettings& settings, unsigned data_id) {
  std::vector<MqttMessage> messages;
  for (unsigned k = 0; k < kValueCount; ++k)
    messages.push_back({ConfigTopic(settings, data_id, k), "", true});
  return messages;
}

}  // namespace loophost
