#pragma once

#include <string>
#include <vector>

namespace loophost {

// One CSV line (RFC 4180): fields with a comma, quote or line break quoted.
std::string CsvRow(const std::vector<std::string>& fields);

}  // namespace loophost
