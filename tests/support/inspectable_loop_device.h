#pragma once

#include <cstring>
#include <vector>

#include "zelk_loop_t_b.h"

// The loop device with its record open to the test.
class InspectableLoopDevice : public zelk_loop_t_b {
 public:
  using zelk_loop_t_b_Base::RecordSnapshot;

  std::vector<float> Values() const {
    const zelk_loop_t_b_Data_t record = RecordSnapshot();
    std::vector<float> values(kInputCount);
    std::memcpy(values.data(), reinterpret_cast<const unsigned char*>(&record) + 4,
                kInputCount * sizeof(float));
    return values;
  }
};
