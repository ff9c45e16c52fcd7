#include "host_program/history/summaries/value_columns.h"

#include <cmath>

#include "loop_record_layout.h"

namespace loophost {

std::string ValueColumn(unsigned k) { return "ai_" + std::to_string(loop_layout::InputInstance(k)); }

std::string SummaryColumn(unsigned k, unsigned stat) {
  static const char* const kStats[kSummaryStats] = {"count", "min", "max", "mean", "min_offset",
                                                    "max_offset"};
  return ValueColumn(k) + "_" + kStats[stat];
}

std::string SummaryInstantColumn(unsigned k, unsigned stat) {
  return ValueColumn(k) + (stat == kFirstSummaryOffset ? "_min_seconds" : "_max_seconds");
}

std::optional<double> StoredValue(float value) {
  if (!std::isfinite(value)) return std::nullopt;
  return static_cast<double>(value);
}

}  // namespace loophost
