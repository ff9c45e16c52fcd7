#pragma once

// Mode 3 of UniDataDevice::InitSetting: alarm-id and signal-name tables from
// "thresholdSetting"; included by uni_data_device_settings.h.

#include <stdexcept>
#include <string>
#include <vector>

#include "log_line.h"
#include "setting_text.h"

// All fields are read before any table changes, so a field that has no text
// form leaves the tables as they were.
template <typename Data, typename Base, int TypeId>
void UniDataDevice<Data, Base, TypeId>::LoadSignalIdSettings(const Json::Value& settings) {
  LogLine("here 1");
  const Json::Value& thresholds = settings["thresholdSetting"];
  if (thresholds.isNull()) return;
  LogLine("here 2");
  // jsoncpp looks members up by name only in an object (a scalar has none).
  if (thresholds.isArray())
    throw std::invalid_argument("settings field \"thresholdSetting\" is an array, not an object");

  struct SignalIds {
    std::string key;
    bool described = false;  // the member's value is an object
    bool named = false;
    std::string name;
    std::string composite_id;
    std::vector<const char*> missing;
  };
  std::vector<SignalIds> signals;
  for (auto member = thresholds.begin(); member != thresholds.end(); ++member) {
    SignalIds& signal = signals.emplace_back();
    signal.key = member.name();
    const Json::Value& element = thresholds[signal.key];
    if (element.type() != Json::objectValue) continue;
    signal.described = true;
    const Json::Value& name = element["SignalName"];
    if (!name.isNull()) {
      signal.named = true;
      signal.name = SettingText(name, "SignalName");
    }
    for (const char* field : {"NMAlarmID", "ID", "SignalNumber"}) {
      const Json::Value& part = element[field];
      if (part.isNull())
        signal.missing.push_back(field);
      else
        signal.composite_id += SettingText(part, field);
      signal.composite_id += ";";
    }
  }

  for (const SignalIds& signal : signals) {
    LogLine("here ", signal.key);
    if (!signal.described) continue;
    for (const char* field : signal.missing) LogLine(this->data_id, " ", field, " is missing");
    // Looked up without inserting: the host's tables stay as the host filled them.
    const auto level = this->signal_levels.find(signal.key);
    const auto value = this->signal_values.find(signal.key);
    LogLine("mobile:", signal.key, ":", signal.composite_id,
            " level:", level == this->signal_levels.end() ? 0 : level->second,
            " value:", value == this->signal_values.end() ? 0.0f : value->second);
    std::lock_guard<std::mutex> lock(mutex_);
    if (signal.named) signalNameMap_[signal.key] = signal.name;
    signalIdMap_[signal.key] = signal.composite_id;
  }
}
