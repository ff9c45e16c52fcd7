#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "bacnet/transport/posix_udp_transport.h"

namespace bacnet {

// A BACnet/IP peer driven by hand on a loopback socket: the test reads the
// client's request and sends whatever octets it wants back.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(const std::string& host = "127.0.0.1") {
    const Decoded<Endpoint> local = ResolveEndpoint(host, 0);
    std::string error = local.error();
    if (local) socket_ = OpenUdpTransport(local.value(), error);
    if (!socket_) ADD_FAILURE() << "cannot bind the scripted peer: " << error;
  }

  bool Bound() const { return socket_ != nullptr; }
  Endpoint Local() const { return socket_->LocalEndpoint(); }
  std::string Address() const { return Local().ToString(); }

  std::optional<Datagram> Next(std::chrono::milliseconds within = std::chrono::milliseconds(2000)) {
    return socket_->ReceiveUntil(std::chrono::steady_clock::now() + within);
  }

  void Send(const Endpoint& to, const Bytes& datagram) {
    std::string error;
    EXPECT_TRUE(socket_->SendTo(to, datagram, error)) << error;
  }

 private:
  std::unique_ptr<UdpTransport> socket_;
};

}  // namespace bacnet
