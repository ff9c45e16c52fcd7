#include "bacnet/transport/exchange_stop.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace bacnet {

ExchangeStop::ExchangeStop() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw std::runtime_error(std::string("cannot create an eventfd: ") + std::strerror(errno));
}

ExchangeStop::~ExchangeStop() { ::close(fd_); }

void ExchangeStop::Raise() {
  raised_ = true;
  const std::uint64_t one = 1;
  // Only a counter overflow could fail this, and then it is readable already.
  [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
  std::lock_guard<std::mutex> lock(watched_mutex_);
  // An unconnected UDP socket answers ENOTCONN, yet is shut down and its
  // blocked receive woken.
  for (const int socket : watched_) ::shutdown(socket, SHUT_RD);
}

void ExchangeStop::Watch(int socket) const {
  std::lock_guard<std::mutex> lock(watched_mutex_);
  watched_.insert(socket);
  if (raised_) ::shutdown(socket, SHUT_RD);
}

void ExchangeStop::Unwatch(int socket) const {
  std::lock_guard<std::mutex> lock(watched_mutex_);
  watched_.erase(socket);
}

}  // namespace bacnet
