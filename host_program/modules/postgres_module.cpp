#include "host_program/modules/postgres_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>
#include <vector>

namespace loophost {

// Null unless the program links the store in.
extern "C" const PostgresModule* loophost_postgres_module() __attribute__((weak));
namespace {

// The directory of the running executable, with its trailing '/'.
std::string ExecutableDirectory() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  const std::string executable(path, static_cast<std::size_t>(length));
  return executable.substr(0, executable.rfind('/') + 1);
}

const PostgresModule& Load() {
  if (loophost_postgres_module) return *loophost_postgres_module();
  const std::string directory = ExecutableDirectory();
  const std::vector<std::string> candidates = {
      directory + kPostgresModuleFile,
      directory + LOOPHOST_RUNTIME_DIR "/" + kPostgresModuleFile,
  };
  for (const std::string& candidate : candidates) {
    if (::access(candidate.c_str(), F_OK) != 0) continue;
    // Kept loaded for the rest of the run: its stores may live that long.
    void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error("PostgreSQL history needs " + candidate + ": " + ::dlerror());
    using Entry = const PostgresModule* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, "loophost_postgres_module"));
    if (!entry)
      throw std::runtime_error("PostgreSQL history needs " + candidate +
                               ": it has no entry loophost_postgres_module");
    return *entry();
  }
  throw std::runtime_error("PostgreSQL history needs " + candidates[0] + " or " + candidates[1] +
                           ": neither is there");
}

}  // namespace

const PostgresModule& LoadPostgresModule() {
  static const PostgresModule& module = Load();
  return module;
}

}  // namespace loophost
