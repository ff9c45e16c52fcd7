#include "host_program/history/postgres/postgres_uri_check.h"

#include <libpq-fe.h>

#include <memory>

namespace loophost {
namespace {

// libpq quotes what it could not parse: the whole URI, or the part of it
// (perhaps the password) that failed. The quoted parts go, the reason stays.
std::string WithoutQuotedParts(const std::string& message) {
  std::string text;
  bool quoted = false;
  for (const char c : message) {
    if (c == '"')
      quoted = !quoted;
    else if (!quoted && !(c == ' ' && !text.empty() && text.back() == ' '))
      text += c;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == ':')) text.pop_back();
  return text;
}

}  // namespace

std::optional<std::string> LibpqUriProblem(const std::string& uri) {
  char* error = nullptr;
  const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
      PQconninfoParse(uri.c_str(), &error), &PQconninfoFree);
  if (!options) {
    const std::string why = error ? WithoutQuotedParts(error) : "out of memory";
    PQfreemem(error);
    return "not a valid PostgreSQL URI: " + why + " (the URI is not repeated: it may hold a password)";
  }
  for (const PQconninfoOption* option = options.get(); option->keyword; ++option)
    if (std::string(option->keyword) == "password" && option->val)
      return "the URI holds a password (\"password\"), which the configuration must not: "
             "put it in ~/.pgpass or the file PGPASSFILE names, or use peer authentication "
             "over a Unix socket";
  return std::nullopt;
}

}  // namespace loophost
