#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bacnet/codec/decoded.h"
#include "bacnet/transport/udp_endpoint.h"

namespace bacnet {

// Resolves a host name to an IPv4 endpoint, blocking as long as it takes.
using Resolver = std::function<Decoded<Endpoint>(const std::string& host, std::uint16_t port)>;

// One host name's lookup on a thread of its own: the system's resolver has
// no bound, so a caller waits only as long as it can and gives up at its
// deadline or when woken; the lookup then finishes alone and its answer
// waits for the next call.
class NameLookup {
 public:
  // Starts resolving at once (with ResolveEndpoint when resolver is empty).
  NameLookup(const std::string& host, std::uint16_t port, Resolver resolver);
  ~NameLookup();
  NameLookup(const NameLookup&) = delete;
  NameLookup& operator=(const NameLookup&) = delete;

  // The answer, once the lookup has ended; nothing while it goes on past the
  // deadline or after wake_fd (when not -1) became readable.
  std::optional<Decoded<Endpoint>> WaitUntil(std::chrono::steady_clock::time_point deadline, int wake_fd);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace bacnet
