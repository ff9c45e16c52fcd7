/*
 * Finds BACnet devices by sending one Who-Is and collecting the I-Am answers. Discover wraps the
 * request for the chosen way of sending, then receives until the deadline or until enough devices
 * are listed. Each datagram goes through Take, which unwraps it layer by layer and lists a device,
 * raises a counter or passes it over. The list is sorted last, so its order doesn't depend on who
 * answered first.
 */
#include "host_program/commission/discovery.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "bacnet/codec/apdu.h"
#include "bacnet/codec/bvlc.h"
#include "bacnet/codec/bvlc_control.h"
#include "bacnet/codec/message.h"
#include "bacnet/codec/npdu.h"

namespace loophost {
namespace {

// The address counts too: two devices that were given the same instance number both appear in the
// list, which makes the clash visible.
bool SameDevice(const DiscoveredDevice& a, const DiscoveredDevice& b) {
  return a.i_am.device_instance == b.i_am.device_instance && a.address == b.address;
}

// What one datagram adds: an I-Am, nothing, or a count of the malformed.
void Take(const bacnet::Datagram& datagram, const std::optional<bacnet::WhoIsRange>& range,
          Discovery& discovery) {
  // A BBMD's answer about the distribution, no device's.
  if (bacnet::DecodeBvlcResult(datagram.bytes.data(), datagram.bytes.size())) return;
  const auto message = bacnet::DecodeMessage(datagram.bytes.data(), datagram.bytes.size());
  if (!message) {
    ++discovery.malformed;
    return;
  }
  // Network layer messages carry no APDU, so there is nothing further to decode. They are valid
  // traffic and not counted as malformed.
  if (message->npdu.network_message) return;
  const auto apdu = bacnet::DecodeApdu(message->npdu.apdu, message->npdu.apdu_size);
  if (!apdu) {
    ++discovery.malformed;
    return;
  }
  // Other services are normal on a shared network, for example another program's Who-Is, and are
  // left uncounted.
  if (apdu->type != bacnet::PduType::kUnconfirmedRequest || apdu->service != bacnet::kServiceIAm)
    return;
  const auto i_am = bacnet::DecodeIAm(apdu->payload, apdu->payload_size);
  if (!i_am) {
    ++discovery.malformed;
    return;
  }
  // A device outside the range asked for did not answer this Who-Is.
  if (range && !range->Contains(i_am->device_instance)) return;
  const DiscoveredDevice device{i_am.value(), datagram.from};
  const bool known = std::any_of(discovery.devices.begin(), discovery.devices.end(),
                                 [&](const DiscoveredDevice& seen) { return SameDevice(seen, device); });
  if (known) {
    // A device that answers twice from one address stays listed once, and duplicates goes up by
    // one.
    ++discovery.duplicates;
    return;
  }
  discovery.devices.push_back(device);
}

}  // namespace

Discovery Discover(bacnet::UdpTransport& socket, const bacnet::Endpoint& to, WhoIsSending sending,
                   std::optional<bacnet::WhoIsRange> range,
                   std::chrono::steady_clock::time_point until, std::size_t enough) {
  const bacnet::Bytes npdu = bacnet::EncodeNpdu(false, bacnet::EncodeWhoIs(range));
  // The same NPDU is used in all three cases; only the wrapping differs. Through a BBMD it asks
  // for distribution, otherwise it is marked as a broadcast or a unicast.
  const bacnet::Bytes who_is =
      sending == WhoIsSending::kThroughBbmd
          ? bacnet::EncodeDistributeBroadcastToNetwork(npdu)
          : bacnet::EncodeBvlc(sending == WhoIsSending::kBroadcast
                                   ? bacnet::BvlcFunction::kOriginalBroadcastNpdu
                                   : bacnet::BvlcFunction::kOriginalUnicastNpdu,
                               npdu);
  std::string error;
  if (!socket.SendTo(to, who_is, error))
    throw std::runtime_error("cannot send Who-Is to " + to.ToString() + ": " + error);
  Discovery discovery;
  // Only listed devices count towards enough; duplicates and malformed datagrams don't. With
  // enough at 0 nothing is received, and with the default, the largest size_t, the deadline alone
  // ends the loop.
  while (discovery.devices.size() < enough) {
    const std::optional<bacnet::Datagram> datagram = socket.ReceiveUntil(until);
    if (!datagram) break;
    Take(*datagram, range, discovery);
  }
  std::sort(discovery.devices.begin(), discovery.devices.end(),
            [](const DiscoveredDevice& a, const DiscoveredDevice& b) {
              return std::make_tuple(a.i_am.device_instance, a.address.address, a.address.port) <
                     std::make_tuple(b.i_am.device_instance, b.address.address, b.address.port);
            });
  return discovery;
}

}  // namespace loophost
