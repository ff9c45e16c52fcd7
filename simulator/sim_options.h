#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bacnet/codec/decoded.h"
#include "simulator_config.h"

namespace bacnet {

struct SimOptions {
  SimulatorConfig config;
  std::optional<double> duration_seconds;  // none: until SIGINT or SIGTERM
  bool help = false;
  bool version = false;
};

// The command's default port is the BACnet/IP one; --port 0 picks any.
Decoded<SimOptions> ParseSimOptions(const std::vector<std::string>& arguments);
std::string SimUsage();

}  // namespace bacnet
