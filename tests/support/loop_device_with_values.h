#pragma once

#include <json/value.h>

#include <mutex>
#include <string>

#include "zelk_loop_t_b.h"

// The loop device with current values to evaluate, as a device that reads
// more than its inputs fills them; the shipped one fills none.
class LoopDeviceWithValues : public zelk_loop_t_b {
 public:
  void SetCurrentValue(const std::string& key, const Json::Value& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    currentValues_[key] = value;
  }
  // Reads the settings as InitSetting does, but starts no sampling thread:
  // the test drives the passes itself.
  int ReadSettingsOnly(const Json::Value& settings) { return zelk_loop_t_b_Base::InitSetting(settings); }
};
