#include "bacnet/transport/exchange_stop.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace bacnet {

ExchangeStop::ExchangeStop() = default;

ExchangeStop::~ExchangeStop() {
  if (fd_ >= 0) ::close(fd_);
}

int ExchangeStop::WakeFd() const {
  std::lock_guard<std::mutex> lock(watched_mutex_);
  // Made after the raise, it is readable from the start.
  if (fd_ < 0) fd_ = ::eventfd(raised_ ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd_;
}

void ExchangeStop::Raise() {
  raised_ = true;
  std::vector<std::shared_ptr<ExchangeStop>> followers;
  {
    std::lock_guard<std::mutex> lock(watched_mutex_);
    if (fd_ >= 0) {
      const std::uint64_t one = 1;
      // Only a counter overflow could fail this, and then it is readable already.
      [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
    }
    // An unconnected UDP socket answers ENOTCONN, yet is shut down and its
    // blocked receive woken.
    for (const int socket : watched_) ::shutdown(socket, SHUT_RD);
    for (const std::weak_ptr<ExchangeStop>& follower : followers_)
      if (std::shared_ptr<ExchangeStop> alive = follower.lock()) followers.push_back(std::move(alive));
  }
  // Outside the lock: a follower's own raise takes its own.
  for (const std::shared_ptr<ExchangeStop>& follower : followers) follower->Raise();
}

void ExchangeStop::Lead(const std::shared_ptr<ExchangeStop>& follower) const {
  {
    std::lock_guard<std::mutex> lock(watched_mutex_);
    followers_.erase(std::remove_if(followers_.begin(), followers_.end(),
                                    [](const std::weak_ptr<ExchangeStop>& f) { return f.expired(); }),
                     followers_.end());
    followers_.push_back(follower);
    if (!raised_) return;
  }
  follower->Raise();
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
