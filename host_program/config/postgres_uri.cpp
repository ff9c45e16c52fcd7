#include "host_program/config/postgres_uri.h"

#include <libpq-fe.h>

#include <memory>

namespace loophost {

bool IsPostgresUri(const std::string& location) {
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::optional<std::string> PostgresUriProblem(const std::string& uri) {
  char* error = nullptr;
  const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
      PQconninfoParse(uri.c_str(), &error), &PQconninfoFree);
  if (!options) {
    std::string why = error ? error : "out of memory";
    PQfreemem(error);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return "not a valid PostgreSQL URI: " + why;
  }
  for (const PQconninfoOption* option = options.get(); option->keyword; ++option)
    if (std::string(option->keyword) == "password" && option->val)
      return "the URI holds a password (\"password\"), which the configuration must not: "
             "put it in ~/.pgpass or the file PGPASSFILE names, or use peer authentication "
             "over a Unix socket";
  return std::nullopt;
}

}  // namespace loophost
