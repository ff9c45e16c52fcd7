#pragma once

// Mode 5 of UniDataDevice::InitSetting: the four threshold tables from
// "thresholdSetting"; included by uni_data_device_settings.h.

#include <cstdlib>
#include <map>
#include <string>

#include "setting_text.h"
#include "threshold_entry.h"

// Sets table[signal_name] when the limit's three members all have a text.
// Inline rather than in an unnamed namespace: the template that calls it is
// defined in every translation unit that includes this header.
inline void LoadThresholdEntry(const Json::Value& element, const std::string& signal_name,
                               const std::string& id, const char* threshold_member,
                               const char* recovery_member, const char* level_member, const char* suffix,
                               std::map<std::string, ThresholdEntry>& table) {
  const Json::Value& threshold = element[threshold_member];
  const Json::Value& recovery = element[recovery_member];
  const Json::Value& level = element[level_member];
  if (threshold.isNull() || recovery.isNull() || level.isNull()) return;
  const std::string threshold_text = SettingText(threshold, threshold_member);
  if (threshold_text.empty()) return;
  const std::string recovery_text = SettingText(recovery, recovery_member);
  if (recovery_text.empty()) return;
  const std::string level_text = SettingText(level, level_member);
  if (level_text.empty()) return;
  table[signal_name] = ThresholdEntry(id + suffix, static_cast<float>(std::atof(threshold_text.c_str())),
                                      static_cast<float>(std::atof(recovery_text.c_str())), false,
                                      std::atoi(level_text.c_str()));
}

// The new tables are built aside and replace the old ones in one locked
// step: a round sees the old limits or the new ones, never a mix, and a
// field without a text form leaves the old tables in place.
template <typename Data, typename Base, int TypeId>
void UniDataDevice<Data, Base, TypeId>::LoadThresholdSettings(const Json::Value& settings) {
  ThresholdMap up, up2, low, low2;
  const Json::Value& thresholds = settings["thresholdSetting"];
  if (!thresholds.isNull() && thresholds.type() == Json::objectValue) {
    for (const Json::Value& element : thresholds) {
      if (element.type() != Json::objectValue) continue;
      const Json::Value& id = element["ID"];
      if (id.isNull()) continue;
      const std::string id_text = SettingText(id, "ID");
      if (id_text.empty()) continue;
      const Json::Value& name = element["SignalName"];
      if (name.isNull()) continue;
      const std::string name_text = SettingText(name, "SignalName");
      if (name_text.empty()) continue;
      LoadThresholdEntry(element, name_text, id_text, "UpValue", "UpReconverValue", "UpAlarmLevel", "001",
                         up);
      LoadThresholdEntry(element, name_text, id_text, "Up2Value", "Up2ReconverValue", "Up2AlarmLevel", "002",
                         up2);
      LoadThresholdEntry(element, name_text, id_text, "LowValue", "LowReconverValue", "LowAlarmLevel", "003",
                         low);
      LoadThresholdEntry(element, name_text, id_text, "Low2Value", "Low2ReconverValue", "Low2AlarmLevel",
                         "004", low2);
    }
  }
  // The old tables are released after the lock, in the locals.
  std::lock_guard<std::mutex> lock(mutex_);
  upThresholdMap_.swap(up);
  up2ThresholdMap_.swap(up2);
  lowThresholdMap_.swap(low);
  low2ThresholdMap_.swap(low2);
}
