#pragma once

#include <memory>
#include <optional>
#include <string>

namespace loophost {

class HistoryStore;  // the history layer's: only passed through here
class HistoryReader;

// What the PostgreSQL module (the store and libpq, which loads some twenty
// libraries) offers. loophost loads it only for a PostgreSQL URI, so its
// other work starts without them.
struct PostgresModule {
  // libpq's own check of a URI (see PostgresUriProblem).
  std::optional<std::string> (*uri_problem)(const std::string& uri);
  std::unique_ptr<HistoryStore> (*open_for_writing)(const std::string& uri,
                                                    const std::string& host_name);
  std::unique_ptr<HistoryReader> (*open_for_reading)(const std::string& uri);
};

// The module's one entry. A program that has the store built in (the tests)
// links its definition; loophost finds it in the module.
extern "C" const PostgresModule* loophost_postgres_module();

// The module's file name.
inline constexpr const char kPostgresModuleFile[] = "loophost_postgres.so";

// The entry built in, else the module loaded on first use from beside the
// executable (the build tree) or from its private runtime directory (the
// installed tree). Throws std::runtime_error "PostgreSQL history needs
// FILE: REASON" when it is missing or cannot be loaded (libpq missing, say).
const PostgresModule& LoadPostgresModule();

}  // namespace loophost
