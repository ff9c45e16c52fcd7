#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bacnet/transport/udp_transport.h"

namespace bacnet {

// Binds a UDP socket to local (port 0: any free port); null, with the reason
// in error, when that fails. A readable wake_fd (when not -1) ends every
// wait of ReceiveUntil.
std::unique_ptr<UdpTransport> OpenUdpTransport(const Endpoint& local, std::string& error,
                                               int wake_fd = -1);
// The local address the system's routing table sends from towards peer;
// nothing, with the reason in error, when there is no route.
std::optional<std::uint32_t> RouteSourceAddress(const Endpoint& peer, std::string& error);

}  // namespace bacnet

namespace bacnet {

// Takes over a UDP socket the caller has set up and bound (a broadcast one,
// say); closes it and returns null, with the reason in error, on failure.
std::unique_ptr<UdpTransport> AdoptBoundUdpSocket(int fd, std::string& error, int wake_fd = -1);

}  // namespace bacnet
