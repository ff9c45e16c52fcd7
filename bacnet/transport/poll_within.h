#pragma once

#include <poll.h>

#include <ctime>

namespace bacnet {

// ppoll with no signal mask: waits at most `wait` for an event on `fds`.
int PollWithin(pollfd* fds, nfds_t count, const timespec& wait);

}  // namespace bacnet
