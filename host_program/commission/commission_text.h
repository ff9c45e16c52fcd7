#pragma once

#include <string>
#include <vector>

#include "bacnet/client/discovery.h"
#include "host_program/commission/input_probe.h"

namespace loophost {

// One line per device and a closing count, or one JSON object.
std::string DiscoveryText(const bacnet::Discovery& discovery);
std::string DiscoveryJson(const bacnet::Discovery& discovery);

// A table of the inputs with their verdicts, or one JSON object.
std::string ProbeText(const std::string& peer, const std::vector<InputProbe>& probes);
std::string ProbeJson(const std::string& peer, const std::vector<InputProbe>& probes);

// "no-segmentation" and the other three.
std::string SegmentationName(std::uint32_t segmentation);

}  // namespace loophost
