#pragma once

#include <memory>
#include <string>

#include "bacnet/transport/udp_transport.h"

namespace loophost {

// "host" or "host:port" resolved, checked as a device's peer_address is;
// throws std::runtime_error with the reason otherwise.
bacnet::Endpoint PeerEndpoint(const std::string& text);

// A socket bound to local_address (any port), or, when that is empty, to
// the address the routing table sends from towards `towards`; throws
// std::runtime_error with the reason when it cannot be had.
std::unique_ptr<bacnet::UdpTransport> OpenCommissioningSocket(const std::string& local_address,
                                                             const bacnet::Endpoint& towards);

}  // namespace loophost
