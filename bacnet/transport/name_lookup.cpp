#include "bacnet/transport/name_lookup.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "bacnet/transport/poll_within.h"
#include "bacnet/transport/time_left.h"

namespace bacnet {
namespace {

Decoded<Endpoint> Unresolved(const std::string& host, const std::string& why) {
  return Decoded<Endpoint>::Fail("cannot resolve " + host + ": " + why);
}

}  // namespace

// Shared by the waiting caller and the lookup's thread, which may outlive it.
struct NameLookup::State {
  State() : done_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~State() {
    if (done_fd >= 0) ::close(done_fd);
  }
  // The result is stored before the write, so a waiter woken by the descriptor finds it.
  void Finish(Decoded<Endpoint> answer) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      result = std::move(answer);
    }
    const std::uint64_t one = 1;
    // Only a counter overflow could fail this, and then it is readable already.
    [[maybe_unused]] const ssize_t written = ::write(done_fd, &one, sizeof one);
  }

  const int done_fd;  // readable once result is set; never read
  std::mutex mutex;   // guards result: set by the lookup's thread, read by the caller
  std::optional<Decoded<Endpoint>> result;
};

NameLookup::NameLookup(const std::string& host, std::uint16_t port, Resolver resolver)
    : state_(std::make_shared<State>()) {
  // Without a descriptor nobody could be woken, so the failure is stored as the answer and no
  // thread starts; WaitUntil returns it without polling.
  if (state_->done_fd < 0) {
    state_->Finish(Unresolved(host, std::strerror(errno)));
    return;
  }
  if (!resolver) resolver = ResolveEndpoint;
  try {
    // Everything is captured by value, since the thread may outlive the constructor's arguments
    // and the NameLookup itself.
    std::thread([state = state_, host, port, resolver = std::move(resolver)] {
      // An escaping exception would end the process with std::terminate.
      try {
        state->Finish(resolver(host, port));
      } catch (const std::exception& error) {
        state->Finish(Unresolved(host, error.what()));
      }
    }).detach();
  } catch (const std::system_error& error) {
    state_->Finish(Unresolved(host, std::string("no thread for the lookup: ") + error.what()));
  }
}

NameLookup::~NameLookup() = default;

std::optional<Decoded<Endpoint>> NameLookup::WaitUntil(std::chrono::steady_clock::time_point deadline,
                                                       int wake_fd) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      if (state_->result) return state_->result;
    }
    const std::optional<timespec> wait = TimeLeft(deadline);
    if (!wait) return std::nullopt;
    pollfd waiting[2] = {{state_->done_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int ready = PollWithin(waiting, wake_fd < 0 ? 1 : 2, *wait);
    if (ready < 0 && errno != EINTR) return std::nullopt;
    if (ready > 0 && waiting[1].revents != 0) return std::nullopt;
  }
}

}  // namespace bacnet
