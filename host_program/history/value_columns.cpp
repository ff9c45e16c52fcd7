#include "host_program/history/value_columns.h"

#include <cmath>

#include "loop_record_layout.h"

namespace loophost {

std::string ValueColumn(unsigned k) { return "ai_" + std::to_string(loop_layout::InputInstance(k)); }

std::optional<double> StoredValue(float value) {
  if (!std::isfinite(value)) return std::nullopt;
  return static_cast<double>(value);
}

}  // namespace loophost
