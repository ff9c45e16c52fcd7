#pragma once

#include <memory>
#include <string>

#include "udp_transport.h"

namespace bacnet {

// Binds a UDP socket to local (port 0: any free port); null, with the reason
// in error, when that fails.
std::unique_ptr<UdpTransport> OpenUdpTransport(const Endpoint& local, std::string& error);

}  // namespace bacnet
