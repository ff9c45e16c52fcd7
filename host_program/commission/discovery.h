#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "bacnet/codec/who_is.h"
#include "bacnet/transport/udp_transport.h"

namespace loophost {

struct DiscoveredDevice {
  bacnet::IAm i_am;
  // Where the I-Am came from: its sender, or the original source of a
  // BBMD's Forwarded-NPDU.
  bacnet::Endpoint address;
};

struct Discovery {
  std::vector<DiscoveredDevice> devices;  // by instance, then address
  // Datagrams that were no BACnet/IP, a bad I-Am, or forwarded from an
  // original source no device can have (0.0.0.0, a broadcast or multicast
  // address, port 0).
  unsigned malformed = 0;
  unsigned duplicates = 0;                // I-Ams of a device already listed
};

// A local broadcast, one address, or a BBMD's Distribute-Broadcast-To-Network.
enum class WhoIsSending { kBroadcast, kUnicast, kThroughBbmd };

// Sends one Who-Is to `to` and collects the I-Am answers until `until`, or
// until `enough` devices are listed; other well-formed BACnet messages and
// BVLC-Results are passed over. Throws std::runtime_error when the Who-Is cannot be sent.
Discovery Discover(bacnet::UdpTransport& socket, const bacnet::Endpoint& to, WhoIsSending sending,
                   std::optional<bacnet::WhoIsRange> range,
                   std::chrono::steady_clock::time_point until,
                   std::size_t enough = static_cast<std::size_t>(-1));

}  // namespace loophost
