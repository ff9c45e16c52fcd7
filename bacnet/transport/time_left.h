#pragma once

#include <chrono>
#include <ctime>
#include <optional>

namespace bacnet {

// What is left of a wait until deadline, as ppoll takes it; nothing once the
// deadline has passed.
std::optional<timespec> TimeLeft(std::chrono::steady_clock::time_point deadline);

}  // namespace bacnet
