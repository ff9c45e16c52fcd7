/*
 * Gives callers datagrams they can keep: the virtual receive calls fill a stack buffer, and Copied
 * takes just the octets that arrived into a Datagram.
 */
#include "bacnet/transport/udp_transport.h"

namespace bacnet {
namespace {

std::optional<Datagram> Copied(const ReceiveBuffer& buffer, const std::optional<Arrival>& arrival) {
  if (!arrival) return std::nullopt;
  return Datagram{arrival->from, Bytes(buffer.begin(), buffer.begin() + arrival->size)};
}

}  // namespace

std::optional<Datagram> UdpTransport::ReceiveUntil(std::chrono::steady_clock::time_point deadline) {
  // Left uninitialised, since Copied reads no further than the size of the arrival.
  ReceiveBuffer buffer;
  return Copied(buffer, ReceiveInto(buffer, deadline));
}

std::optional<Datagram> UdpTransport::ReceiveQueued() {
  ReceiveBuffer buffer;
  return Copied(buffer, ReceiveQueuedInto(buffer));
}

}  // namespace bacnet
