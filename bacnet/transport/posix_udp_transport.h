#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bacnet/transport/exchange_stop.h"
#include "bacnet/transport/udp_transport.h"

namespace bacnet {

// Binds a UDP socket to local (port 0: any free port); null, with the reason
// in error, when that fails. Raising stop (when given) ends every wait of
// ReceiveInto at once.
std::unique_ptr<UdpTransport> OpenUdpTransport(const Endpoint& local, std::string& error,
                                               std::shared_ptr<const ExchangeStop> stop = nullptr);
// The local address the system's routing table sends from towards peer;
// nothing, with the reason in error, when there is no route.
std::optional<std::uint32_t> RouteSourceAddress(const Endpoint& peer, std::string& error);

// Takes over a UDP socket the caller has set up and bound (a broadcast one,
// say); closes it and returns null, with the reason in error, on failure.
// `shared`: fd is a duplicate of a socket others use too, which a stop must
// not shut down.
std::unique_ptr<UdpTransport> AdoptBoundUdpSocket(int fd, std::string& error,
                                                  std::shared_ptr<const ExchangeStop> stop = nullptr,
                                                  bool shared = false);

}  // namespace bacnet
