#pragma once

// Threshold and change-report evaluation of UniDataDevice; included by uni_data_device.h.

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "value_text.h"

template <typename Data, typename Base, int TypeId>
void UniDataDevice<Data, Base, TypeId>::CheckSignalThresholdMap(ThresholdMap& table, bool upper) {
  if (!currentValues_.isObject()) return;
  const Json::Value& values = currentValues_;
  for (auto& [key, entry] : table) {
    const Json::Value* member = values.find(key.data(), key.data() + key.size());
    if (member == nullptr || !member->isNumeric()) continue;
    const float value = member->asFloat();
    const float threshold = std::get<kThreshold>(entry);
    const float recovery = std::get<kRecovery>(entry);
    bool& active = std::get<kActive>(entry);
    if (upper) {
      if (!active && value >= threshold)
        active = true;
      else if (active && value <= recovery)
        active = false;
    } else {
      if (!active && value <= threshold)
        active = true;
      else if (active && value >= recovery)
        active = false;
    }
    const std::string value_text = ValueText(value);
    std::string message;
    if (active) message = "当前值" + value_text + (upper ? "高于阈值:" : "低于阈值:") + ValueText(threshold);
    this->CheckThresholdBool(std::get<kLevel>(entry), key, std::get<kAlarmId>(entry), value_text, message,
                             active, 1);
  }
}

template <typename Data, typename Base, int TypeId>
bool UniDataDevice<Data, Base, TypeId>::CheckAOReport(const std::string& fallback_id,
                                                      const std::string& signal_id, float value) {
  auto found = this->ao_settings.find(signal_id);
  if (found == this->ao_settings.end()) {
    const auto fallback = this->ao_settings.find(fallback_id);
    if (fallback == this->ao_settings.end()) return false;
    const BAOSetting copy = fallback->second;
    found = this->ao_settings.emplace(signal_id, copy).first;
  }
  BAOSetting& setting = found->second;

  bool report = false;
  if (setting.abs_enable) {
    if (value > setting.last_value + setting.abs_value || value < setting.last_value - setting.abs_value)
      report = true;
  }
  if (setting.percent_enable) {
    const float above = setting.last_value * (setting.percent_value + 100.0f) / 100.0f;
    const float below = setting.last_value * (100.0f - setting.percent_value) / 100.0f;
    // A negative last value or band turns the bounds over; order them by size
    // so the band always lies around last_value.
    const float upper = std::max(above, below);
    const float lower = std::min(above, below);
    if (value > upper || value < lower) report = true;
  }
  if (setting.period_enable) {
    // Whole seconds in double are exact; a float would round to 128 s steps.
    const double now = static_cast<double>(std::time(nullptr));
    const double due =
        static_cast<double>(setting.last_time) + static_cast<double>(setting.period_minutes) * 60.0;
    if (now > due) report = true;
  }
  if (!report) return false;

  setting.last_value = value;
  setting.last_time = static_cast<std::uint32_t>(std::time(nullptr));
  Base::CheckAOReport(signal_id, value);
  return true;
}
