#pragma once

#include <optional>
#include <string>

namespace loophost {

// The REAL column of the record's value k: "ai_22199" for the first; both
// stores name them so.
std::string ValueColumn(unsigned k);

// What a value column holds for a value: NULL when it is not finite.
std::optional<double> StoredValue(float value);

}  // namespace loophost
