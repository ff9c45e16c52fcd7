#pragma once

#include <string>

namespace loophost {

// A --from/--to time, "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS", in the form the
// store compares: a bare date starts its day (from) or ends it (to).
// Throws UsageError naming the option for any other text.
std::string ParseTimeBound(const std::string& option, const std::string& text, bool end_of_range);

}  // namespace loophost
