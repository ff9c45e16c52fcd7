#pragma once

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
  static constexpr std::uint64_t kBytes = 4 << 20;  // the WAL's auto-checkpoint size, and a deleting batch's

  explicit DiskReserve(std::string path) : path_(std::move(path)) {}
  // Makes the file when not kept; where the disk has no room for it, none is left behind.
  void Keep();
  void Release();

 private:
  const std::string path_;
  bool kept_ = false;
};

}  // namespace loophost
