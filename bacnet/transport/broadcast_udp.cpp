#include "bacnet/transport/broadcast_udp.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "bacnet/transport/posix_udp_transport.h"

namespace bacnet {
namespace {

constexpr std::uint32_t kLimitedBroadcast = 0xFFFFFFFFu;

struct InterfaceAddress {
  std::uint32_t address;
  std::uint32_t mask;
};

// Each IPv4 address of this host's interfaces with its netmask, host byte
// order; nothing, with the reason in error, when they cannot be listed.
std::optional<std::vector<InterfaceAddress>> InterfaceAddresses(std::string& error) {
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::vector<InterfaceAddress> addresses;
  for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || !entry->ifa_netmask || entry->ifa_addr->sa_family != AF_INET) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
    addresses.push_back(InterfaceAddress{ntohl(address->sin_addr.s_addr), ntohl(mask->sin_addr.s_addr)});
  }
  ::freeifaddrs(interfaces);
  return addresses;
}

}  // namespace

std::unique_ptr<UdpTransport> OpenBroadcastUdpTransport(const Endpoint& local, SharedPort shared,
                                                        std::string& error,
                                                        std::shared_ptr<const ExchangeStop> stop) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  const int on = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(local.address);
  address.sin_port = htons(local.port);
  if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      (shared == SharedPort::kYes && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  return AdoptBoundUdpSocket(fd, error, std::move(stop));
}

std::optional<std::uint32_t> DirectedBroadcastAddress(std::uint32_t local_address, std::string& error) {
  std::optional<std::uint32_t> broadcast;
  if (const std::optional<std::vector<InterfaceAddress>> interfaces = InterfaceAddresses(error))
    for (const InterfaceAddress& entry : *interfaces)
      if (entry.address == local_address) {
        broadcast = entry.address | ~entry.mask;
        break;
      }
  if (!broadcast && error.empty()) {
    const in_addr wanted{htonl(local_address)};
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &wanted, text, sizeof text);
    error = std::string("no interface has the address ") + text;
  }
  return broadcast;
}

std::vector<std::uint32_t> BroadcastAddresses() {
  std::vector<std::uint32_t> broadcasts{kLimitedBroadcast};
  std::string error;
  if (const std::optional<std::vector<InterfaceAddress>> interfaces = InterfaceAddresses(error))
    for (const InterfaceAddress& entry : *interfaces)
      // A /31 or /32 network has no broadcast: its host bits name hosts.
      if (~entry.mask > 1) broadcasts.push_back(entry.address | ~entry.mask);
  return broadcasts;
}

}  // namespace bacnet
