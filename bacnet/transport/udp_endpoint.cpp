#include "bacnet/transport/udp_endpoint.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace bacnet {

std::string Endpoint::ToString() const {
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF) + ":" +
         std::to_string(port);
}

std::optional<HostPort> SplitHostPort(const std::string& text, std::uint16_t default_port) {
  const std::size_t colon = text.rfind(':');
  // Without a colon, rfind gives npos and substr takes the whole text as the host.
  HostPort result{text.substr(0, colon), default_port};
  if (result.host.empty()) return std::nullopt;
  if (colon == std::string::npos) return result;
  const std::string digits = text.substr(colon + 1);
  // Five digits keep the sum at 99999 or less, so it cannot overflow before the range check.
  // "host:" is refused rather than given the default port.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned long port = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned long>(c - '0');
  }
  if (port > 0xFFFF) return std::nullopt;
  result.port = static_cast<std::uint16_t>(port);
  return result;
}

Decoded<Endpoint> ResolveEndpoint(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (status != 0 || found == nullptr)
    return Decoded<Endpoint>::Fail(std::string("cannot resolve ") + host + ": " + ::gai_strerror(status));
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof address);
  ::freeaddrinfo(found);
  return Decoded<Endpoint>::Ok(Endpoint{ntohl(address.sin_addr.s_addr), port});
}

std::optional<Endpoint> NumericEndpoint(const std::string& host, std::uint16_t port) {
  in_addr address{};
  if (::inet_pton(AF_INET, host.c_str(), &address) != 1) return std::nullopt;
  return Endpoint{ntohl(address.s_addr), port};
}

}  // namespace bacnet
