#pragma once

#include <chrono>
#include <string>

#include "host_program/plugins/check_finding.h"

namespace loophost {

// Loads the plug-in as "run" does, lists each provider's model, and runs one
// device of the first model against an embedded simulated field device on
// 127.0.0.1 until its first pass and first round (SaveDeviceHistory) are
// done, or `limit` passed. Leaves nothing behind.
Findings PluginTrial(const std::string& path, std::chrono::seconds limit);

}  // namespace loophost
