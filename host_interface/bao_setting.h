#pragma once

#include <cstdint>

// Analog change-report settings of one signal.
struct BAOSetting {
  bool abs_enable = false;
  float abs_value = 0.0f;
  bool percent_enable = false;
  float percent_value = 0.0f;
  bool period_enable = false;
  float period_minutes = 0.0f;
  std::uint32_t last_time = 0;  // seconds since the epoch
  float last_value = 0.0f;
};
