#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace loophost {

// A period as the configuration writes it: a whole number from 1 and one
// unit, "s", "m", "h", "d", "w" or "y" (365 days): "30d", "10y". Its
// seconds; nothing for any other text, or one over 1000 years.
std::optional<std::int64_t> DurationSeconds(const std::string& text);

}  // namespace loophost
