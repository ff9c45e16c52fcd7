#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bacnet/codec/decoded.h"

namespace bacnet {

// An IPv4 UDP address; both numbers in host byte order.
struct Endpoint {
  std::uint32_t address = 0;
  std::uint16_t port = 0;

  bool operator==(const Endpoint& other) const { return address == other.address && port == other.port; }
  bool operator!=(const Endpoint& other) const { return !(*this == other); }
  std::string ToString() const;  // "127.0.0.1:47808"
};

struct HostPort {
  std::string host;
  std::uint16_t port = 0;
};

// "host" or "host:port"; the port is decimal, 0 to 65535.
std::optional<HostPort> SplitHostPort(const std::string& text, std::uint16_t default_port);
// A numeric IPv4 address or a host name resolving to one; a name's lookup
// may take as long as the system's resolver does.
Decoded<Endpoint> ResolveEndpoint(const std::string& host, std::uint16_t port);
// A dotted-quad IPv4 address, without any lookup; nothing for anything else.
std::optional<Endpoint> NumericEndpoint(const std::string& host, std::uint16_t port);

}  // namespace bacnet
