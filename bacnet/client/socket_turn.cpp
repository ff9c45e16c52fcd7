#include "bacnet/client/socket_turn.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "bacnet/transport/poll_within.h"
#include "bacnet/transport/time_left.h"

namespace bacnet {

SocketTurn::SocketTurn(bool held) : fd_(::eventfd(held ? 0 : 1, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE)) {
  if (fd_ < 0) throw std::runtime_error(std::string("cannot make a socket's turn: ") + std::strerror(errno));
}

SocketTurn::~SocketTurn() { ::close(fd_); }

bool SocketTurn::Take(const ExchangeStop* stop, std::chrono::steady_clock::time_point deadline) const {
  pollfd waits[2] = {{fd_, POLLIN, 0}, {stop ? stop->WakeFd() : -1, POLLIN, 0}};
  for (;;) {
    if (stop && stop->Raised()) return false;
    std::uint64_t turn = 0;
    // Several may wake for one turn: one reads it, the others wait again.
    if (::read(fd_, &turn, sizeof turn) == static_cast<ssize_t>(sizeof turn)) return true;
    const std::optional<timespec> left = TimeLeft(deadline);
    if (!left) return false;
    if (PollWithin(waits, 2, *left) < 0 && errno != EINTR) return false;
  }
}

void SocketTurn::Release() const {
  const std::uint64_t one = 1;
  // Only a counter overflow could fail this, and one turn never overflows it.
  [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

}  // namespace bacnet
