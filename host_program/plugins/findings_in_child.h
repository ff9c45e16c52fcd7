#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "host_program/plugins/check_finding.h"

namespace loophost {

// Runs `work` in a child process, so that a faulty plug-in (a crash, a
// hang, an entry point of another type) cannot take the caller down, and
// returns the findings the child made. When the child dies or outlives
// `limit`, a failed finding named `check` tells how. Call it while the
// process has no other thread.
Findings FindingsInChild(const std::function<Findings()>& work, std::chrono::seconds limit,
                         const std::string& check);

}  // namespace loophost
