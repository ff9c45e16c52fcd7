#pragma once

#include <json/value.h>

#include <set>
#include <string>
#include <vector>

// The schema of record for a discovered sensor: the keys Home Assistant
// documents for an MQTT sensor (integrations/sensor.mqtt), in full, without
// their abbreviations, and those of its `device` and `availability` entries.
inline const std::set<std::string> kSensorKeys = {"availability",
                                                  "availability_mode",
                                                  "availability_template",
                                                  "availability_topic",
                                                  "default_entity_id",
                                                  "device",
                                                  "device_class",
                                                  "enabled_by_default",
                                                  "encoding",
                                                  "entity_category",
                                                  "entity_picture",
                                                  "expire_after",
                                                  "force_update",
                                                  "icon",
                                                  "json_attributes_template",
                                                  "json_attributes_topic",
                                                  "last_reset_value_template",
                                                  "name",
                                                  "object_id",
                                                  "options",
                                                  "origin",
                                                  "payload_available",
                                                  "payload_not_available",
                                                  "platform",
                                                  "qos",
                                                  "state_class",
                                                  "state_topic",
                                                  "suggested_display_precision",
                                                  "unique_id",
                                                  "unit_of_measurement",
                                                  "value_template"};
inline const std::set<std::string> kDeviceKeys = {
    "configuration_url", "connections", "hw_version",    "identifiers",    "manufacturer", "model",
    "model_id",          "name",        "serial_number", "suggested_area", "sw_version",   "via_device"};
inline const std::set<std::string> kAvailabilityKeys = {"payload_available", "payload_not_available", "topic",
                                                        "value_template"};

// The keys of a discovery payload that are not documented, by their path ("device.x").
inline std::vector<std::string> UndocumentedSensorKeys(const Json::Value& sensor) {
  std::vector<std::string> undocumented;
  const auto check = [&](const Json::Value& object, const std::set<std::string>& keys,
                         const std::string& where) {
    if (!object.isObject()) {
      undocumented.push_back(where + " (no object)");
      return;
    }
    for (const std::string& key : object.getMemberNames())
      if (keys.count(key) == 0) undocumented.push_back(where + key);
  };
  check(sensor, kSensorKeys, "");
  if (sensor.isMember("device")) check(sensor["device"], kDeviceKeys, "device.");
  if (sensor.isMember("availability"))
    for (const Json::Value& entry : sensor["availability"]) check(entry, kAvailabilityKeys, "availability.");
  return undocumented;
}
