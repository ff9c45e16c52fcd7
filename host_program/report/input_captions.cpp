#include "host_program/report/input_captions.h"

#include <algorithm>

#include "bacnet/codec/engineering_units.h"

namespace loophost {
namespace {

std::string Shown(const PointLabel& label) {
  return label.unit.empty() ? "" : bacnet::LabelUnitsText(label.unit_number, label.unit);
}

}  // namespace

std::string InputCaption(unsigned k, const PointLabels& labels) {
  const std::string input = "AI " + std::to_string(InputInstance(k));
  const PointLabel& label = labels[k];
  const std::string unit = Shown(label);
  const std::string inner = unit.empty() ? input : input + ", " + unit;
  if (!label.name.empty()) return label.name + " (" + inner + ")";
  return unit.empty() ? input : input + " (" + unit + ")";
}

std::vector<UnitGroup> GroupByUnit(const PointLabels& labels) {
  std::vector<UnitGroup> groups;
  for (unsigned k = 0; k < kValueCount; ++k) {
    const std::string& unit = labels[k].unit;
    const auto group =
        std::find_if(groups.begin(), groups.end(), [&](const UnitGroup& g) { return g.unit == unit; });
    if (group == groups.end())
      groups.push_back({unit, Shown(labels[k]), {k}});
    else
      group->inputs.push_back(k);
  }
  return groups;
}

}  // namespace loophost
