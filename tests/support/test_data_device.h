#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "orv_bacnet_device.h"
#include "recording_host.h"
#include "uni_data_device.h"
#include "zelk_loop_t_b_data.h"

// The template's members are compiled once, in test_data_device.cpp, not in
// every test file that uses the device.
extern template class UniDataDevice<zelk_loop_t_b_Data_t, OrvBacNetDevice, 5156>;

// A device built on the template as the loop device is, but one that has
// current values to evaluate, as a concrete device fills them from its own
// data. Its hooks note themselves in the host's call list so the order of a
// round can be checked.
class TestDataDevice : public UniDataDevice<zelk_loop_t_b_Data_t, OrvBacNetDevice, 5156> {
 public:
  using Base = UniDataDevice<zelk_loop_t_b_Data_t, OrvBacNetDevice, 5156>;

  explicit TestDataDevice(RecordingHost* notes = nullptr) : notes_(notes) {}

  int process_data(int, unsigned char*, int) override { return 0; }
  void RunCheckThreshold() override { Note("RunCheckThreshold"); }
  void GenJsonData() override {
    Note("GenJsonData");
    if (raise_threshold_result_in_hook) threshold_result = true;
  }

  // Stands for a host call during the round that sets the flag.
  bool raise_threshold_result_in_hook = false;

  // The device's own data, as a concrete device reads it from its field.
  void SetCurrentValue(const std::string& key, const Json::Value& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    currentValues_[key] = value;
  }
  void SetCurrentValues(const Json::Value& values) {
    std::lock_guard<std::mutex> lock(mutex_);
    currentValues_ = values;
  }
  Json::Value CurrentValues() {
    std::lock_guard<std::mutex> lock(mutex_);
    return currentValues_;
  }
  // What a pass stores, complete or not, before any round reports it.
  void StorePassValues(const float* values, std::size_t count) { StoreValues(values, count); }

  // What the settings documents and the signal dictionary loaded, copied
  // under the device's lock. Read-only, for the tests of the readers: a
  // table's entries show otherwise only one by one, through rounds.
  struct LoadedSettings {
    int mode = 0;
    std::map<std::string, std::pair<std::string, std::string>> ai;
    std::map<std::string, std::string> alarm_ids;
    std::map<std::string, std::string> signal_ids;
    std::map<std::string, std::string> signal_names;
    ThresholdMap up, up2, low, low2;
  };
  LoadedSettings Loaded() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {b_mode_.load(),  aiSignalMap_,     alarmSignalIdMap_, signalIdMap_,     signalNameMap_,
            upThresholdMap_, up2ThresholdMap_, lowThresholdMap_,  low2ThresholdMap_};
  }

 private:
  void Note(const char* name) {
    if (notes_) notes_->Record(HostCall(name, data_id));
  }
  RecordingHost* notes_;
};
