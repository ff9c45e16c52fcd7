#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "bacnet/codec/types.h"
#include "bacnet/transport/udp_endpoint.h"

namespace bacnet {

// One octet more than the longest BACnet/IP datagram (1,497 octets), so an
// oversized one arrives cut and fails its BVLC length check. No larger: it
// sits on every device thread's stack, under the frames that decode.
constexpr std::size_t kLongestDatagram = 1497;
constexpr std::size_t kReceiveBufferSize = kLongestDatagram + 1;
using ReceiveBuffer = std::array<std::uint8_t, kReceiveBufferSize>;

// Datagrams a receive takes after its deadline before it says there are none.
constexpr unsigned kLateReadLimit = 64;

// A datagram received into a caller's buffer: its sender and its length.
struct Arrival {
  Endpoint from;
  std::size_t size = 0;
};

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
  // The next datagram, into buffer, or nothing once the deadline has passed
  // and nothing is queued (or the stop it was opened with is raised). No
  // call waits past the deadline by more than a millisecond or two (the
  // system's timer tick) and the scheduler's delay in waking the thread, and
  // none starts a wait after it. A caller that comes after its deadline
  // still gets what is queued, without a wait, so a reply that came in time
  // is not lost to a late reader; at most kLateReadLimit datagrams in a row
  // between waits, so a flood cannot hold the caller.
  virtual std::optional<Arrival> ReceiveInto(ReceiveBuffer& buffer,
                                             std::chrono::steady_clock::time_point deadline) = 0;
  // A datagram already queued, without waiting; nothing when none is.
  virtual std::optional<Arrival> ReceiveQueuedInto(ReceiveBuffer& buffer) = 0;
  // Throws away up to limit queued datagrams without waiting; how many.
  virtual unsigned DiscardQueued(unsigned limit) = 0;
  virtual Endpoint LocalEndpoint() const = 0;

  // The same, for callers that keep what they receive.
  std::optional<Datagram> ReceiveUntil(std::chrono::steady_clock::time_point deadline);
  std::optional<Datagram> ReceiveQueued();
};

}  // namespace bacnet
