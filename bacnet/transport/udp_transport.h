#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "bacnet/codec/types.h"
#include "bacnet/transport/udp_endpoint.h"

namespace bacnet {

struct Datagram {
  Endpoint from;
  Bytes bytes;
};

// One bound UDP socket.
class UdpTransport {
 public:
  virtual ~UdpTransport() = default;
  // False, with the reason in error, when the datagram could not be sent.
  virtual bool SendTo(const Endpoint& to, const Bytes& datagram, std::string& error) = 0;
  // The next datagram, or nothing once the deadline has passed (or the wake
  // descriptor it was opened with is readable). It never returns a datagram
  // after the deadline, so a flood cannot stretch the wait: it ends by the
  // deadline plus the scheduler's delay in waking the thread.
  virtual std::optional<Datagram> ReceiveUntil(std::chrono::steady_clock::time_point deadline) = 0;
  // A datagram already queued, without waiting; nothing when none is.
  virtual std::optional<Datagram> ReceiveQueued() = 0;
  virtual Endpoint LocalEndpoint() const = 0;
};

}  // namespace bacnet
