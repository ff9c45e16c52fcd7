#pragma once

#include <string>
#include <vector>

#include "host_program/record/point_labels.h"
#include "host_program/record/record_decoding.h"

namespace loophost {

// How the page names input k: "Supply temperature (AI 22199,
// degrees-Celsius)", "Supply temperature (AI 22199)", "AI 22199
// (degrees-Celsius)", or "AI 22199". Plain text: escape it for the page.
std::string InputCaption(unsigned k, const PointLabels& labels);

// The inputs of one unit, in element order; `unit` empty for those without one.
struct UnitGroup {
  std::string unit;
  std::vector<unsigned> inputs;
};
// The inputs grouped by unit, each group where its first input is: one
// value axis each. All seven in one group when they share a unit (or none
// has one).
std::vector<UnitGroup> GroupByUnit(const PointLabels& labels);

}  // namespace loophost
