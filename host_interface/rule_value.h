#pragma once

#include <string>

// One rule of the host's batch threshold check.
struct rule_value {
  std::string rule_id;
  std::string signal_id;
  std::string expression;
  std::string message;
  float value = 0.0f;
  int level = 0;
  bool enabled = false;
};
