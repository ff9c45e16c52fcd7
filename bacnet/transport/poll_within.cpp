// Unfortified, before any header: glibc 2.36's fortified ppoll calls the
// 32-bit time_t entry point even with _TIME_BITS=64, which reads the 64-bit
// timespec's fraction of a second as zero (a 0.3 s wait returns at once).
#undef _FORTIFY_SOURCE

#include "bacnet/transport/poll_within.h"

namespace bacnet {

int PollWithin(pollfd* fds, nfds_t count, const timespec& wait) {
  return ::ppoll(fds, count, &wait, nullptr);
}

}  // namespace bacnet
