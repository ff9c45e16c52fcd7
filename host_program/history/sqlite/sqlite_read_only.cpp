#include "host_program/history/sqlite/sqlite_read_only.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host_program/history/sqlite/sqlite_handle.h"

namespace loophost {
namespace {

// "file:" URI of a path: '%', '?' and '#' would end or escape the path part.
std::string FileUri(const std::string& path) {
  std::string uri = "file:";
  for (const char c : std::filesystem::absolute(path).string()) {
    if (c == '%' || c == '?' || c == '#') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    } else {
      uri += c;
    }
  }
  return uri;
}

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
  throw StoreError("history database " + path + ": cannot open: " + why);
}

// Opens and reads the schema, which is where a WAL database first needs its
// -shm file. The result code of that first read, or of the open.
int TryOpen(const std::string& name, int flags, sqlite3** db) {
  int result = sqlite3_open_v2(name.c_str(), db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (result == SQLITE_OK) {
    sqlite3_extended_result_codes(*db, 1);
    result = sqlite3_exec(*db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  }
  return result;
}

bool NeedsFilesBeside(int result) {
  return (result & 0xff) == SQLITE_READONLY || (result & 0xff) == SQLITE_CANTOPEN;
}

}  // namespace

sqlite3* OpenForReading(const std::string& path) {
  if (access(path.c_str(), R_OK) != 0) Fail(path, std::strerror(errno));
  sqlite3* db = nullptr;
  int result = TryOpen(path, SQLITE_OPEN_READONLY, &db);
  std::error_code ignored;
  if (NeedsFilesBeside(result) && !std::filesystem::exists(path + "-wal", ignored)) {
    sqlite3_close(db);
    db = nullptr;
    result = TryOpen(FileUri(path) + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, &db);
  }
  if (result == SQLITE_OK) return db;
  std::string why = db ? sqlite3_errmsg(db) : "out of memory";
  if ((result & 0xff) == SQLITE_NOTADB)
    why = "not an SQLite database";
  else if (NeedsFilesBeside(result))
    why += " (the writer's " + path + "-wal and -shm must be readable by this user)";
  sqlite3_close(db);
  Fail(path, why);
}

}  // namespace loophost
