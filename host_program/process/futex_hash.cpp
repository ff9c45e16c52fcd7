#include "host_program/process/futex_hash.h"

#include <sys/prctl.h>

namespace loophost {
namespace {

// From the kernel's <linux/prctl.h> of 6.17; Debian 12's headers predate it.
constexpr int kPrFutexHash = 78;
constexpr unsigned long kSetSlots = 1;
constexpr unsigned long kGetSlots = 2;
// 65,536 slots take about 4 MiB of kernel memory.
constexpr std::size_t kMostSlots = std::size_t{1} << 16;

}  // namespace

std::size_t FitFutexHash(std::size_t sleeping_threads) {
  // 0 slots: the process has no private hash yet (one thread so far).
  const int current = prctl(kPrFutexHash, kGetSlots, 0, 0, 0);
  if (current < 0) return 0;
  std::size_t wanted = 16;
  while (wanted < sleeping_threads && wanted < kMostSlots) wanted *= 2;
  if (static_cast<std::size_t>(current) >= wanted) return static_cast<std::size_t>(current);
  if (prctl(kPrFutexHash, kSetSlots, wanted, 0, 0) != 0) return static_cast<std::size_t>(current);
  return wanted;
}

}  // namespace loophost
