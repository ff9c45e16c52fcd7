#pragma once

#include <mutex>
#include <string>

#include "orv_bacnet_device.h"
#include "recording_host.h"
#include "uni_data_device.h"
#include "zelk_loop_t_b_data.h"

// A device built on the template as the loop device is, but one that has
// current values to evaluate. Its hooks note themselves in the host's call
// list so the order of a round can be checked.
class TestDataDevice : public UniDataDevice<zelk_loop_t_b_Data_t, OrvBacNetDevice, 5156> {
 public:
  using Base = UniDataDevice<zelk_loop_t_b_Data_t, OrvBacNetDevice, 5156>;
  using Base::aiSignalMap_;
  using Base::alarmSignalIdMap_;
  using Base::b_mode_;
  using Base::currentValues_;
  using Base::low2ThresholdMap_;
  using Base::lowThresholdMap_;
  using Base::mutex_;
  using Base::RecordSnapshot;
  using Base::signalIdMap_;
  using Base::signalNameMap_;
  using Base::StoreValues;
  using Base::up2ThresholdMap_;
  using Base::upThresholdMap_;

  explicit TestDataDevice(RecordingHost* notes = nullptr) : notes_(notes) {}

  int process_data(int, unsigned char*, int) override { return 0; }
  void RunCheckThreshold() override { Note("RunCheckThreshold"); }
  void GenJsonData() override {
    Note("GenJsonData");
    if (raise_threshold_result_in_hook) threshold_result = true;
  }

  // Stands for a host call during the round that sets the flag.
  bool raise_threshold_result_in_hook = false;

  void SetCurrentValue(const std::string& key, const Json::Value& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    currentValues_[key] = value;
  }

 private:
  void Note(const char* name) {
    if (notes_) notes_->Record({name, data_id, {}, {}, {}});
  }
  RecordingHost* notes_;
};
