#include "host_program/report/input_captions.h"

#include <algorithm>

namespace loophost {

std::string InputCaption(unsigned k, const InputPoints& points) {
  const std::string input = "AI " + std::to_string(InputInstance(k));
  const std::optional<PointEntry>& point = points[k];
  const bool named = point && point->name && !point->name->empty();
  const std::string unit = point && point->unit ? *point->unit : "";
  const std::string inner = unit.empty() ? input : input + ", " + unit;
  if (named) return *point->name + " (" + inner + ")";
  return unit.empty() ? input : input + " (" + unit + ")";
}

std::vector<UnitGroup> GroupByUnit(const InputPoints& points) {
  std::vector<UnitGroup> groups;
  for (unsigned k = 0; k < kValueCount; ++k) {
    const std::string unit = points[k] && points[k]->unit ? *points[k]->unit : "";
    const auto group = std::find_if(groups.begin(), groups.end(),
                                    [&](const UnitGroup& g) { return g.unit == unit; });
    if (group == groups.end()) groups.push_back({unit, {k}});
    else group->inputs.push_back(k);
  }
  return groups;
}

}  // namespace loophost
