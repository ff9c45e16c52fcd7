#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace loophost {

// A --from/--to time as the instant the store compares, seconds since the
// epoch. Takes "YYYY-MM-DD" (the day starts a range and ends it whole),
// "YYYY-MM-DD HH:MM[:SS]" and ISO 8601 "YYYY-MM-DDTHH:MM[:SS]", with "Z" or
// a "+HH:MM" offset or without (then a time of the reader's zone; one the
// clock passes twice or skips widens the range: a start takes its earliest
// meaning, an end its latest). Throws UsageError naming the option for any
// other text.
std::int64_t ParseTimeBound(const std::string& option, const std::string& text, bool end_of_range);

// Throws UsageError when the range ends before it starts.
void CheckTimeRange(const std::optional<std::int64_t>& from, const std::optional<std::int64_t>& to);

}  // namespace loophost
