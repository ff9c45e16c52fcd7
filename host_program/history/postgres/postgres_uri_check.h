#pragma once

#include <optional>
#include <string>

namespace loophost {

// PostgresUriProblem's work, by libpq: the PostgreSQL module's check.
std::optional<std::string> LibpqUriProblem(const std::string& uri);

}  // namespace loophost
