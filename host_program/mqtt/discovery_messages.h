#pragma once

#include <string>
#include <vector>

#include "host_program/config/mqtt_settings.h"
#include "host_program/mqtt/mqtt_message.h"
#include "host_program/record/loop_record.h"

namespace loophost {

// Home Assistant's MQTT discovery (host_program/README.md, "Home Assistant"):
// one sensor for each input of a device, retained under
// "<discovery_prefix>/sensor/<node>/<ai_N>/config", where <node> is
// "loophost_<host_name>_<data_id>" with every character but letters, digits,
// '_' and '-' made '_'.

// The seven sensors of the record's device, named and given units as its
// labels tell; their state is the device's report, their availability the
// status topic and the device's health.
std::vector<MqttMessage> DiscoveryMessages(const MqttSettings& settings, const LoopRecord& record);

// Whether the two tell every input the same name and unit: the sensors
// announced with one stand for the other.
bool SameNamesAndUnits(const LabelSnapshot& one, const LabelSnapshot& other);

// The empty retained messages that remove the device's seven sensors.
std::vector<MqttMessage> DiscoveryClearMessages(const MqttSettings& settings, unsigned data_id);

}  // namespace loophost
