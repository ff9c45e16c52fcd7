#pragma once

#include <cstddef>

namespace loophost {

// Gives the process a private futex hash of at least one slot per thread
// that will sleep (rounded up to a power of two), where the kernel offers
// one (Linux 6.17 and later): with a slot per sleeper, a wake no longer scans
// the waiters of thousands of device threads. Never shrinks the hash. Returns
// the number of slots in use, 0 where the kernel keeps one hash for every
// process (then nothing changes) or has no private hash yet and keeps none.
std::size_t FitFutexHash(std::size_t sleeping_threads);

}  // namespace loophost
