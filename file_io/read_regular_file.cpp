#include "read_regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Closes the descriptor on every way out, the throws included; a copy would close it twice, so
// copying is deleted.
class ReadOnlyFd {
 public:
  explicit ReadOnlyFd(const std::string& path)
      : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {}
  ~ReadOnlyFd() {
    if (fd_ >= 0) close(fd_);
  }
  ReadOnlyFd(const ReadOnlyFd&) = delete;
  ReadOnlyFd& operator=(const ReadOnlyFd&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string ReadRegularFile(const std::string& path, std::size_t max_bytes) {
  using Reason = RegularFileError::Reason;
  const auto fail = [&](const std::string& why, Reason reason) {
    throw RegularFileError(path + ": " + why, reason);
  };
  const ReadOnlyFd file(path);
  if (file.Get() < 0) fail(std::string("cannot open: ") + std::strerror(errno), Reason::kCannotOpen);
  struct stat status {};
  if (fstat(file.Get(), &status) != 0)
    fail(std::string("cannot read: ") + std::strerror(errno), Reason::kCannotRead);
  if (!S_ISREG(status.st_mode)) fail("not a regular file", Reason::kNotRegular);
  const std::string too_large = "larger than " + std::to_string(max_bytes) + " bytes";
  if (static_cast<std::uintmax_t>(status.st_size) > max_bytes) fail(too_large, Reason::kTooLarge);
  std::string text;
  text.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(file.Get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) fail(std::string("cannot read: ") + std::strerror(errno), Reason::kCannotRead);
    if (count == 0) return text;
    // The file may grow while it is read.
    if (text.size() + static_cast<std::size_t>(count) > max_bytes) fail(too_large, Reason::kTooLarge);
    text.append(buffer, static_cast<std::size_t>(count));
  }
}
