#pragma once

// What the four threshold tables of mode 5 must hold after the settings,
// written down again from the rules for "thresholdSetting", independently of
// the device's code.

#include <json/value.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "threshold_entry.h"

// Index 0 is upper limit 1, 1 is upper limit 2, 2 is lower limit 1 and 3 is lower limit 2, each
// keyed by signal name.
struct ThresholdModel {
  bool fails = false;  // a field read as a text is an array or an object
  std::map<std::string, ThresholdEntry> tables[4];
};

// The floats are compared by their bits, so infinities match, 0.0 and -0.0 differ, and a NaN read
// from the text "nan" can equal itself, which == would deny.
inline bool SameEntry(const ThresholdEntry& a, const ThresholdEntry& b) {
  const float a_threshold = std::get<kThreshold>(a), b_threshold = std::get<kThreshold>(b);
  const float a_recovery = std::get<kRecovery>(a), b_recovery = std::get<kRecovery>(b);
  return std::get<kAlarmId>(a) == std::get<kAlarmId>(b) &&
         std::memcmp(&a_threshold, &b_threshold, sizeof(float)) == 0 &&
         std::memcmp(&a_recovery, &b_recovery, sizeof(float)) == 0 &&
         std::get<kActive>(a) == std::get<kActive>(b) && std::get<kLevel>(a) == std::get<kLevel>(b);
}

// Equal sizes are checked first, so the loop needs to test only one iterator for its end. Both
// maps are sorted by name and can be walked in step.
inline bool SameTable(const std::map<std::string, ThresholdEntry>& a,
                      const std::map<std::string, ThresholdEntry>& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || !SameEntry(i->second, j->second)) return false;
  return true;
}

inline ThresholdModel ModelThresholdTables(const Json::Value& settings) {
  struct Limit {
    const char* threshold;
    const char* recovery;
    const char* level;
    const char* suffix;
  };
  static const Limit kLimits[4] = {{"UpValue", "UpReconverValue", "UpAlarmLevel", "001"},
                                   {"Up2Value", "Up2ReconverValue", "Up2AlarmLevel", "002"},
                                   {"LowValue", "LowReconverValue", "LowAlarmLevel", "003"},
                                   {"Low2Value", "Low2ReconverValue", "Low2AlarmLevel", "004"}};
  ThresholdModel model;
  auto text = [&model](const Json::Value& field) {
    if (field.isArray() || field.isObject()) {
      model.fails = true;
      return std::string();
    }
    return field.asString();
  };
  const Json::Value& thresholds = settings["thresholdSetting"];
  if (!thresholds.isObject()) return model;
  for (const std::string& member : thresholds.getMemberNames()) {
    const Json::Value& element = thresholds[member];
    if (!element.isObject() || element["ID"].isNull()) continue;
    const std::string id = text(element["ID"]);
    if (model.fails) return model;
    if (id.empty() || element["SignalName"].isNull()) continue;
    const std::string name = text(element["SignalName"]);
    if (model.fails) return model;
    if (name.empty()) continue;
    for (int k = 0; k < 4; ++k) {
      const Json::Value& threshold = element[kLimits[k].threshold];
      const Json::Value& recovery = element[kLimits[k].recovery];
      const Json::Value& level = element[kLimits[k].level];
      if (threshold.isNull() || recovery.isNull() || level.isNull()) continue;
      const std::string threshold_text = text(threshold);
      if (model.fails) return model;
      if (threshold_text.empty()) continue;
      const std::string recovery_text = text(recovery);
      if (model.fails) return model;
      if (recovery_text.empty()) continue;
      const std::string level_text = text(level);
      if (model.fails) return model;
      if (level_text.empty()) continue;
      // IEEE conversion: nearest float, an infinity beyond float's range.
      const float threshold_value = static_cast<float>(std::atof(threshold_text.c_str()));
      const float recovery_value = static_cast<float>(std::atof(recovery_text.c_str()));
      model.tables[k][name] = ThresholdEntry(id + kLimits[k].suffix, threshold_value, recovery_value, false,
                                             std::atoi(level_text.c_str()));
    }
  }
  return model;
}
