/*
 * Widens access to inherited members so that a test can set current values and read the record's
 * numbers back as floats.
 */
#pragma once

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "zelk_loop_t_b.h"

// The loop device with its record open to the test.
class InspectableLoopDevice : public zelk_loop_t_b {
 public:
  using zelk_loop_t_b_Base::aiSignalMap_;
  using zelk_loop_t_b_Base::b_mode_;
  using zelk_loop_t_b_Base::RecordSnapshot;
  using zelk_loop_t_b_Base::upThresholdMap_;

  void SetCurrentValue(const std::string& key, const Json::Value& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    currentValues_[key] = value;
  }

  std::vector<float> Values() const {
    const zelk_loop_t_b_Data_t record = RecordSnapshot();
    std::vector<float> values(kInputCount);
    // Copies from byte 4 of a snapshot, so a round that changes the record meanwhile does not mix
    // into the result.
    std::memcpy(values.data(), reinterpret_cast<const unsigned char*>(&record) + 4,
                kInputCount * sizeof(float));
    return values;
  }
};
