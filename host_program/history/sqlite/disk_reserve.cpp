#include "host_program/history/sqlite/disk_reserve.h"

#include <fcntl.h>
#include <unistd.h>

namespace loophost {

void DiskReserve::Keep() {
  if (kept_) return;
  const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Blocks of its own, not a hole: the room is taken now.
  kept_ = posix_fallocate(fd, 0, static_cast<off_t>(kBytes)) == 0;
  close(fd);
  if (!kept_) unlink(path_.c_str());
}

void DiskReserve::Release() {
  unlink(path_.c_str());
  kept_ = false;
}

}  // namespace loophost
