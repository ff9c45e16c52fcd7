#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bacnet/transport/exchange_stop.h"
#include "bacnet/transport/udp_transport.h"

// UDP sockets for the broadcasts of device discovery.
namespace bacnet {

enum class SharedPort { kNo, kYes };

// A socket that may send to a broadcast address, bound to local. With
// SharedPort::kYes other sockets may bind the same address and port
// (SO_REUSEADDR), as every device listening on a network's broadcast
// address must. Null, with the reason in error, when that fails. Raising stop
// (when given) ends every wait of ReceiveUntil.
std::unique_ptr<UdpTransport> OpenBroadcastUdpTransport(const Endpoint& local, SharedPort shared,
                                                        std::string& error,
                                                        std::shared_ptr<const ExchangeStop> stop = nullptr);

// The directed broadcast address of the interface holding local_address
// (its address with the host bits set); nothing, with the reason in error,
// when no interface holds it.
std::optional<std::uint32_t> DirectedBroadcastAddress(std::uint32_t local_address, std::string& error);

// 255.255.255.255 and the directed broadcast of each of this host's IPv4
// interfaces (the limited one alone when they cannot be listed).
std::vector<std::uint32_t> BroadcastAddresses();

}  // namespace bacnet
