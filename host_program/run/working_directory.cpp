#include "host_program/run/working_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace loophost {

WorkingDirectory::WorkingDirectory(const std::string& path)
    : previous_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (previous_ < 0)
    throw std::runtime_error(std::string("cannot keep the current directory: ") + std::strerror(errno));
  if (chdir(path.c_str()) != 0) {
    const int error = errno;
    close(previous_);
    throw std::runtime_error("working directory " + path + ": cannot enter: " + std::strerror(error));
  }
}

WorkingDirectory::~WorkingDirectory() {
  // A directory that has gone away leaves nothing better to do than go on.
  [[maybe_unused]] const int result = fchdir(previous_);
  close(previous_);
}

}  // namespace loophost
