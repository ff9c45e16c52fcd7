#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

// A 16 MiB tmpfs of this process's own, in a mount namespace of its own
// (made before any thread starts; the children started after it share it);
// why there is none when there cannot be.
class TinyDisk {
 public:
  explicit TinyDisk(const std::string& path) : path_(path) {
    if (geteuid() != 0) {
      why_not_ = "a tmpfs of the test's own needs root";
      return;
    }
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_not_ = std::string("no mount namespace of the test's own: ") + std::strerror(errno);
      return;
    }
    mkdir(path.c_str(), 0700);
    if (mount("tinydisk", path.c_str(), "tmpfs", 0, "size=16m") != 0)
      why_not_ = std::string("no tmpfs: ") + std::strerror(errno);
    else
      mounted_ = true;
  }
  ~TinyDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  TinyDisk(const TinyDisk&) = delete;
  TinyDisk& operator=(const TinyDisk&) = delete;

  const std::string& WhyNot() const { return why_not_; }
  // Takes every block left in a file of its own; false when it could not.
  bool Fill() {
    const int fd = open(File("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::vector<char> block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    const bool full = errno == ENOSPC;
    close(fd);
    return full;
  }
  // What an operator does: room made on that disk.
  void Empty() { unlink(File("filler").c_str()); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  const std::string path_;
  std::string why_not_;
  bool mounted_ = false;
};
