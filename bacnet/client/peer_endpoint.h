#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bacnet/transport/exchange_stop.h"
#include "bacnet/transport/udp_transport.h"

namespace bacnet {

// "host" or "host:port" resolved, checked as a device's peer_address is;
// throws std::runtime_error with the reason otherwise.
Endpoint PeerEndpoint(const std::string& text);

// A socket that may broadcast, bound to local_address (any port), or, when
// that is empty, to the address the routing table sends from towards
// `towards` (none: the default route's); throws std::runtime_error with the
// reason when it cannot be had. Raising stop (when given) ends its waits.
std::unique_ptr<UdpTransport> OpenCommissioningSocket(
    const std::string& local_address, const std::optional<Endpoint>& towards,
    std::shared_ptr<const ExchangeStop> stop = nullptr);

// The directed broadcast of the interface the socket is bound to, on `port`;
// throws std::runtime_error when no interface holds its address.
Endpoint DirectedBroadcast(const UdpTransport& socket, std::uint16_t port);

}  // namespace bacnet
