#pragma once

#include <string>

struct sqlite3;

namespace loophost {

// Opens a database read-only, also one in a directory the reader cannot
// write (a running service's): with the writer's -wal and -shm files there,
// SQLite reads through them; with none (the writer stopped cleanly, the
// file holds everything) the file is opened as immutable, which needs no
// file beside it. Throws StoreError saying why a file cannot be opened:
// missing, no permission, not an SQLite database.
sqlite3* OpenForReading(const std::string& path);

}  // namespace loophost
