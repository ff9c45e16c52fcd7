#include "host_program/modules/postgres_uri.h"

#include <stdexcept>

#include "host_program/modules/postgres_module.h"

namespace loophost {

bool IsPostgresUri(const std::string& location) {
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::optional<std::string> PostgresUriProblem(const std::string& uri) {
  try {
    return LoadPostgresModule().uri_problem(uri);
  } catch (const std::runtime_error& error) {
    return std::string(error.what());
  }
}

}  // namespace loophost
