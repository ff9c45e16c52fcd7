#pragma once

#include <optional>
#include <string>

namespace loophost {

// The REAL column of the record's value k: "ai_22199" for the first; both
// stores name them so.
std::string ValueColumn(unsigned k);

// The summaries' columns of value k, in table order: "ai_22199_count",
// "ai_22199_min", "ai_22199_max", "ai_22199_mean", "ai_22199_min_offset",
// "ai_22199_max_offset" for the first (the offsets: seconds from the
// span's start to the min's and max's record); both stores name them so.
constexpr unsigned kSummaryStats = 6;
constexpr unsigned kFirstSummaryOffset = 4;
std::string SummaryColumn(unsigned k, unsigned stat);

// Before SQLite's schema 5 and PostgreSQL's 3 the min's and max's records
// were kept as instants, in "ai_22199_min_seconds" and "ai_22199_max_seconds".
std::string SummaryInstantColumn(unsigned k, unsigned stat);

// What a value column holds for a value: NULL when it is not finite.
std::optional<double> StoredValue(float value);

}  // namespace loophost
