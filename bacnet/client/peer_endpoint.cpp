#include "bacnet/client/peer_endpoint.h"

#include <memory>
#include <stdexcept>

#include "bacnet/codec/types.h"
#include "bacnet/transport/broadcast_udp.h"
#include "bacnet/transport/posix_udp_transport.h"
#include "bacnet/client/peer_address.h"

namespace bacnet {
namespace {

// An address outside this host, in a documentation range: only the route
// towards it matters.
const Endpoint kElsewhere{0xC0000201u, 47808};  // 192.0.2.1

}  // namespace

Endpoint PeerEndpoint(const std::string& text) {
  if (const std::optional<std::string> problem = PeerAddressProblem(text))
    throw std::runtime_error("peer " + *problem);
  const std::optional<HostPort> parts = SplitHostPort(text, kDefaultPort);
  const Decoded<Endpoint> endpoint = ResolveEndpoint(parts->host, parts->port);
  if (!endpoint) throw std::runtime_error("cannot resolve \"" + text + "\": " + endpoint.error());
  return endpoint.value();
}

std::unique_ptr<UdpTransport> OpenCommissioningSocket(
    const std::string& local_address, const std::optional<Endpoint>& towards,
    std::shared_ptr<const ExchangeStop> stop) {
  std::string error;
  Endpoint local;
  if (local_address.empty()) {
    const Endpoint destination = towards.value_or(kElsewhere);
    const std::optional<std::uint32_t> source = RouteSourceAddress(destination, error);
    if (!source)
      throw std::runtime_error((towards ? "no route towards " + destination.ToString()
                                        : std::string("no default route (--address names one)")) +
                               ": " + error);
    local.address = *source;
  } else {
    const Decoded<Endpoint> given = ResolveEndpoint(local_address, 0);
    if (!given) throw std::runtime_error("bad --address " + local_address + ": " + given.error());
    local = given.value();
  }
  std::unique_ptr<UdpTransport> socket =
      OpenBroadcastUdpTransport(local, SharedPort::kNo, error, std::move(stop));
  if (!socket) throw std::runtime_error("cannot bind UDP " + local.ToString() + ": " + error);
  return socket;
}

Endpoint DirectedBroadcast(const UdpTransport& socket, std::uint16_t port) {
  std::string error;
  const std::optional<std::uint32_t> broadcast =
      DirectedBroadcastAddress(socket.LocalEndpoint().address, error);
  if (!broadcast) throw std::runtime_error(error);
  return Endpoint{*broadcast, port};
}

}  // namespace bacnet
