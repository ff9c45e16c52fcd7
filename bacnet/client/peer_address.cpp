#include "bacnet/client/peer_address.h"

#include <arpa/inet.h>

#include "bacnet/codec/types.h"
#include "bacnet/transport/udp_endpoint.h"

namespace bacnet {
namespace {

// Letters, digits, '-' and '.', labels not empty (RFC 1123).
bool IsHostName(const std::string& host) {
  if (host.size() > 253 || host.front() == '.' || host.back() == '.' ||
      host.find("..") != std::string::npos)
    return false;
  for (const char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '.'))
      return false;
  return true;
}

bool LooksNumeric(const std::string& host) {
  return host.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

std::optional<std::string> PeerAddressProblem(const std::string& text) {
  const std::string expected = "must be \"host\" or \"host:port\" with a port from 1 to 65535 (default " +
                               std::to_string(kDefaultPort) + ")";
  const std::optional<HostPort> parts = SplitHostPort(text, kDefaultPort);
  if (!parts || parts->port == 0) return expected + ", not \"" + text + "\"";
  in_addr numeric{};
  if (LooksNumeric(parts->host) ? inet_pton(AF_INET, parts->host.c_str(), &numeric) != 1
                                : !IsHostName(parts->host))
    return "\"" + parts->host + "\" is neither an IPv4 address nor a host name";
  return std::nullopt;
}

std::optional<std::uint32_t> DeviceInstanceOf(const std::string& peer) {
  static const std::string kPrefix = "device:";
  if (peer.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  const std::string digits = peer.substr(kPrefix.size());
  if (digits.empty() || digits.size() > 7 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const unsigned long instance = std::stoul(digits);
  if (instance > kMaxInstance) return std::nullopt;
  return static_cast<std::uint32_t>(instance);
}

}  // namespace bacnet
