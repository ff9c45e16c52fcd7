#include "host_program/commission/discovery.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "bacnet/codec/apdu.h"
#include "bacnet/codec/bvlc.h"
#include "bacnet/codec/bvlc_control.h"
#include "bacnet/codec/message.h"
#include "bacnet/codec/npdu.h"
#include "bacnet/transport/broadcast_udp.h"

namespace loophost {
namespace {

// The address counts too: two devices that were given the same instance number both appear in the
// list, which makes the clash visible.
bool SameDevice(const DiscoveredDevice& a, const DiscoveredDevice& b) {
  return a.i_am.device_instance == b.i_am.device_instance && a.address == b.address;
}

// A Forwarded-NPDU's original source is the forwarder's word: an address
// that no device can have is refused.
bool CanBeADevice(const bacnet::Endpoint& source, const std::vector<std::uint32_t>& broadcasts) {
  const bool multicast = (source.address >> 28) == 0xE;  // 224.0.0.0/4
  return source.address != 0 && source.port != 0 && !multicast &&
         std::find(broadcasts.begin(), broadcasts.end(), source.address) == broadcasts.end();
}

struct SourcedNpdu {
  bacnet::NpduFrame npdu;
  bacnet::Endpoint source;  // of the device that sent it
};

// The NPDU of an Original-Unicast- or Original-Broadcast-NPDU from its
// sender, or of a Forwarded-NPDU (a BBMD passing a device's broadcast on)
// from the original source it names; nothing when malformed.
std::optional<SourcedNpdu> NpduOf(const bacnet::Datagram& datagram,
                                  const std::vector<std::uint32_t>& broadcasts) {
  const std::uint8_t* data = datagram.bytes.data();
  const std::size_t size = datagram.bytes.size();
  const auto header = bacnet::DecodeBvlcHeader(data, size);
  if (header && header->function == static_cast<std::uint8_t>(bacnet::BvlcFunction::kForwardedNpdu)) {
    const auto forwarded = bacnet::DecodeForwardedNpdu(data, size);
    if (!forwarded) return std::nullopt;
    const bacnet::Endpoint origin{forwarded->origin.address, forwarded->origin.port};
    if (!CanBeADevice(origin, broadcasts)) return std::nullopt;
    const auto npdu = bacnet::DecodeNpdu(forwarded->npdu, forwarded->npdu_size);
    if (!npdu) return std::nullopt;
    return SourcedNpdu{npdu.value(), origin};
  }
  const auto message = bacnet::DecodeMessage(data, size);
  if (!message) return std::nullopt;
  return SourcedNpdu{message->npdu, datagram.from};
}

// What one datagram adds: an I-Am, nothing, or a count of the malformed.
void Take(const bacnet::Datagram& datagram, const std::optional<bacnet::WhoIsRange>& range,
          const std::vector<std::uint32_t>& broadcasts, Discovery& discovery) {
  // A BBMD's answer about the distribution, no device's.
  if (bacnet::DecodeBvlcResult(datagram.bytes.data(), datagram.bytes.size())) return;
  const std::optional<SourcedNpdu> message = NpduOf(datagram, broadcasts);
  if (!message) {
    ++discovery.malformed;
    return;
  }
  if (message->npdu.network_message) return;
  const auto apdu = bacnet::DecodeApdu(message->npdu.apdu, message->npdu.apdu_size);
  if (!apdu) {
    ++discovery.malformed;
    return;
  }
  if (apdu->type != bacnet::PduType::kUnconfirmedRequest || apdu->service != bacnet::kServiceIAm)
    return;
  const auto i_am = bacnet::DecodeIAm(apdu->payload, apdu->payload_size);
  if (!i_am) {
    ++discovery.malformed;
    return;
  }
  // A device outside the range asked for did not answer this Who-Is.
  if (range && !range->Contains(i_am->device_instance)) return;
  const DiscoveredDevice device{i_am.value(), message->source};
  const bool known = std::any_of(discovery.devices.begin(), discovery.devices.end(),
                                 [&](const DiscoveredDevice& seen) { return SameDevice(seen, device); });
  if (known) {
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
  const std::vector<std::uint32_t> broadcasts = bacnet::BroadcastAddresses();
  Discovery discovery;
  while (discovery.devices.size() < enough) {
    const std::optional<bacnet::Datagram> datagram = socket.ReceiveUntil(until);
    if (!datagram) break;
    Take(*datagram, range, broadcasts, discovery);
  }
  std::sort(discovery.devices.begin(), discovery.devices.end(),
            [](const DiscoveredDevice& a, const DiscoveredDevice& b) {
              return std::make_tuple(a.i_am.device_instance, a.address.address, a.address.port) <
                     std::make_tuple(b.i_am.device_instance, b.address.address, b.address.port);
            });
  return discovery;
}

}  // namespace loophost
