#pragma once

#include <string>
#include <vector>

#include "host_program/record/point_labels.h"
#include "host_program/record/record_decoding.h"

namespace loophost {

// How the page names input k: "Supply temperature (AI 22199, °C)",
// "Supply temperature (AI 22199)", "AI 22199 (°C)", or "AI 22199"; a unit
// without a symbol by its name. Plain text: escape it for the page.
std::string InputCaption(unsigned k, const PointLabels& labels);

// The inputs of one unit, in element order; `unit` (its name) and `shown`
// (as a reader reads it: "°C") empty for those without one.
struct UnitGroup {
  std::string unit;
  std::string shown;
  std::vector<unsigned> inputs;
};
// The inputs grouped by unit, each group where its first input is: one
// value axis each. All seven in one group when they share a unit (or none
// has one).
std::vector<UnitGroup> GroupByUnit(const PointLabels& labels);

}  // namespace loophost
