#include "replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
  throw std::runtime_error("cannot write " + path + ": " + why);
}

[[noreturn]] void FailErrno(const std::string& path) { Fail(path, std::strerror(errno)); }

// False with errno set when a write failed.
bool WriteAll(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// A FIFO, a terminal or a device: written in place. Opening does not wait
// for a FIFO's reader; the writes then block as usual.
void WriteInPlace(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENXIO) Fail(path, "a FIFO that nobody reads");
    FailErrno(path);
  }
  const int flags = fcntl(fd, F_GETFL);
  const bool ok = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 && WriteAll(fd, text);
  const int error = errno;
  if (close(fd) != 0 && ok) FailErrno(path);
  errno = error;
  if (!ok) FailErrno(path);
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `target` is a regular file or none: a new file beside it, renamed over it.
void ReplaceRegular(const std::string& path, const std::string& target, const std::string& text) {
  std::string temporary = DirectoryOf(target) + "/." + BaseOf(target) + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) FailErrno(path);
  // mkostemp makes the file for its owner only; the files replaced are for everyone to read.
  bool ok = fchmod(fd, 0644) == 0 && WriteAll(fd, text);
  int error = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    errno = error;
    FailErrno(path);
  }
}

}  // namespace

void ReplaceFile(const std::string& path, const std::string& text) {
  if (path == "-") {
    if (!WriteAll(STDOUT_FILENO, text)) Fail("standard output", std::strerror(errno));
    return;
  }
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0) {
    if (errno != ENOENT) FailErrno(path);
    ReplaceRegular(path, path, text);
    return;
  }
  struct stat status = link;
  // A link the operator made names the file meant (/dev/stdout, perhaps a
  // pipe's): the link stays, what it names is written.
  if (S_ISLNK(link.st_mode) && stat(path.c_str(), &status) != 0) Fail(path, "a symbolic link to nothing");
  if (!S_ISREG(status.st_mode)) {
    WriteInPlace(path, text);
    return;
  }
  std::string target = path;
  if (S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) FailErrno(path);
    target = resolved;
  }
  ReplaceRegular(path, target, text);
}
