#pragma once

#include <optional>
#include <string>

namespace loophost {

// A `history_db` that names a PostgreSQL database: "postgresql://..." or
// "postgres://..."; anything else is an SQLite file's path.
bool IsPostgresUri(const std::string& location);

// What is wrong with a PostgreSQL URI, or nothing: libpq's own parse error,
// or a password in it (as "user:password@" or a "password" parameter), which
// the configuration must not hold: libpq finds one in ~/.pgpass (or
// PGPASSFILE), or the server trusts the peer on a Unix socket. The text
// never repeats the URI, which may hold the password. Or that PostgreSQL
// history cannot be had here: "PostgreSQL history needs ..." (the module or
// libpq missing; see postgres_module.h).
std::optional<std::string> PostgresUriProblem(const std::string& uri);

}  // namespace loophost
