#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace bacnet {

// A device's peer address as the configuration gives it: "host" (the
// BACnet/IP port 47808) or "host:port", the host an IPv4 address or a host
// name, the port 1 to 65535. What is wrong with the text, or nothing. Names
// are resolved only when the exchange sends.
std::optional<std::string> PeerAddressProblem(const std::string& text);

// A device instance from "device:INSTANCE"; nothing for any other text.
std::optional<std::uint32_t> DeviceInstanceOf(const std::string& peer);

}  // namespace bacnet
