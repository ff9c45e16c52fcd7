#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "bacnet/client/request_engine.h"
#include "bacnet/codec/who_is.h"
#include "bacnet/transport/exchange_stop.h"
#include "bacnet/transport/udp_transport.h"

namespace bacnet {

struct DiscoveredDevice {
  IAm i_am;
  // Where the I-Am came from: its sender, or the original source of a
  // BBMD's Forwarded-NPDU.
  Endpoint address;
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

struct WhoIsTarget {
  Endpoint to;
  WhoIsSending sending = WhoIsSending::kUnicast;
};

// Sends one Who-Is to each target, again after each timing.timeout
// timing.retries times, and collects the I-Am answers until `deadline`
// (timing.Deadline(), or earlier), or until `enough` devices are listed; other well-formed BACnet
// messages and BVLC-Results are passed over. Raising stop (when given; the
// socket's own waits should end by it too) ends the wait with what came.
// Throws std::runtime_error when a Who-Is cannot be sent.
Discovery Discover(UdpTransport& socket, const std::vector<WhoIsTarget>& targets,
                   std::optional<WhoIsRange> range, RequestTiming timing,
                   std::chrono::steady_clock::time_point deadline, std::size_t enough = static_cast<std::size_t>(-1),
                   std::shared_ptr<const ExchangeStop> stop = nullptr);

}  // namespace bacnet
