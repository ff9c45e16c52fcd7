#pragma once

#include <chrono>
#include <optional>

namespace loophost {

// SIGINT, SIGTERM and SIGHUP are blocked in the calling thread and in every
// thread started after it, then taken synchronously by WaitForStopSignal: no
// handler runs in the middle of a device thread's work. Call it first in main.
void BlockStopSignals();

// The stop signal that came, or 0 when `limit` passed first (no limit: wait
// for a signal).
int WaitForStopSignal(std::optional<std::chrono::milliseconds> limit);

}  // namespace loophost
