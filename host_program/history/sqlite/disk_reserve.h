#pragma once

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>

namespace loophost {

// Room kept on the database's disk in a file of its own beside it: let go
// of when the disk is full, so that deleting old entries and a checkpoint
// (which may grow the database by what the WAL holds) can run; kept again
// once entries are written again.
class DiskReserve {
 public:
  static constexpr std::uint64_t kBytes = 4 << 20;  // the WAL's at an auto-checkpoint (1000 pages of 4 KiB)

  explicit DiskReserve(std::string path) : path_(std::move(path)) {}
  bool Kept() const { return kept_; }
  // Makes the file when not kept and the disk has room for it and as much
  // again beside it (the WAL's growth to its checkpoint), so that taking
  // it does not fill the disk at once; otherwise none is left behind.
  void Keep() {
    if (kept_) return;
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct statvfs disk {};
    const bool room =
        fstatvfs(fd, &disk) == 0 && static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize >= 2 * kBytes;
    // Blocks of its own, not a hole: the room is taken now.
    kept_ = room && posix_fallocate(fd, 0, static_cast<off_t>(kBytes)) == 0;
    close(fd);
    if (!kept_) unlink(path_.c_str());
  }
  void Release() {
    unlink(path_.c_str());
    kept_ = false;
  }

 private:
  const std::string path_;
  bool kept_ = false;
};

}  // namespace loophost
