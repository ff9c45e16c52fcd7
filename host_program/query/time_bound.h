#pragma once

#include <optional>
#include <string>

namespace loophost {

// A --from/--to time in the form the store compares, "YYYY-MM-DD HH:MM:SS"
// local. Takes "YYYY-MM-DD" (the day starts a range and ends it whole),
// "YYYY-MM-DD HH:MM[:SS]" and ISO 8601 "YYYY-MM-DDTHH:MM[:SS]", local or
// with "Z" or a "+HH:MM" offset (then turned into local time). Throws
// UsageError naming the option for any other text.
std::string ParseTimeBound(const std::string& option, const std::string& text, bool end_of_range);

// Throws UsageError when the range ends before it starts.
void CheckTimeRange(const std::optional<std::string>& from, const std::optional<std::string>& to);

}  // namespace loophost
