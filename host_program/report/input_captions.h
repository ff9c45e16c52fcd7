#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "host_program/history/history_store.h"
#include "host_program/text/record_decoding.h"

namespace loophost {

// Each input's point, by element order; none where the device told nothing.
using InputPoints = std::array<std::optional<PointEntry>, kValueCount>;

// How the page names input k: "Supply temperature (AI 22199,
// degrees-Celsius)", "Supply temperature (AI 22199)", "AI 22199
// (degrees-Celsius)", or "AI 22199". Plain text: escape it for the page.
std::string InputCaption(unsigned k, const InputPoints& points);

// The inputs of one unit, in element order; `unit` empty for those without one.
struct UnitGroup {
  std::string unit;
  std::vector<unsigned> inputs;
};
// The inputs grouped by unit, each group where its first input is: one
// value axis each. All seven in one group when they share a unit (or none
// has one).
std::vector<UnitGroup> GroupByUnit(const InputPoints& points);

}  // namespace loophost
