#pragma once

#include <memory>
#include <string>

#include "host_program/history/history_store.h"

namespace loophost {

// `location`: a PostgreSQL URI ("postgresql://..." or "postgres://...") or
// an SQLite file's path. Creates the schema when missing; brings an older
// one to the current version. Every entry added is stored as `host_name`'s.
// Both sides: the writer thread takes the sink; a test reads back its own.
std::unique_ptr<HistoryStore> OpenHistoryForWriting(const std::string& location,
                                                    const std::string& host_name);
// The database must exist and hold a schema version this program knows.
std::unique_ptr<HistoryReader> OpenHistoryForReading(const std::string& location);

}  // namespace loophost
