#include "bacnet/client/discovery.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "bacnet/codec/apdu.h"
#include "bacnet/codec/bvlc.h"
#include "bacnet/codec/bvlc_control.h"
#include "bacnet/codec/message.h"
#include "bacnet/codec/npdu.h"
#include "bacnet/transport/broadcast_udp.h"

namespace bacnet {
namespace {

bool SameDevice(const DiscoveredDevice& a, const DiscoveredDevice& b) {
  return a.i_am.device_instance == b.i_am.device_instance && a.address == b.address;
}

// A Forwarded-NPDU's original source is the forwarder's word: an address
// that no device can have is refused.
bool CanBeADevice(const Endpoint& source, const std::vector<std::uint32_t>& broadcasts) {
  const bool multicast = (source.address >> 28) == 0xE;  // 224.0.0.0/4
  return source.address != 0 && source.port != 0 && !multicast &&
         std::find(broadcasts.begin(), broadcasts.end(), source.address) == broadcasts.end();
}

struct SourcedNpdu {
  NpduFrame npdu;
  Endpoint source;  // of the device that sent it
};

// The NPDU of an Original-Unicast- or Original-Broadcast-NPDU from its
// sender, or of a Forwarded-NPDU (a BBMD passing a device's broadcast on)
// from the original source it names; nothing when malformed.
std::optional<SourcedNpdu> NpduOf(const Endpoint& from, const std::uint8_t* data, std::size_t size,
                                  const std::vector<std::uint32_t>& broadcasts) {
  const auto header = DecodeBvlcHeader(data, size);
  if (header && header->function == static_cast<std::uint8_t>(BvlcFunction::kForwardedNpdu)) {
    const auto forwarded = DecodeForwardedNpdu(data, size);
    if (!forwarded) return std::nullopt;
    const Endpoint origin{forwarded->origin.address, forwarded->origin.port};
    if (!CanBeADevice(origin, broadcasts)) return std::nullopt;
    const auto npdu = DecodeNpdu(forwarded->npdu, forwarded->npdu_size);
    if (!npdu) return std::nullopt;
    return SourcedNpdu{npdu.value(), origin};
  }
  const auto message = DecodeMessage(data, size);
  if (!message) return std::nullopt;
  return SourcedNpdu{message->npdu, from};
}

// What one datagram adds: an I-Am, nothing, or a count of the malformed.
void Add(const Endpoint& from, const std::uint8_t* data, std::size_t size,
         const std::optional<WhoIsRange>& range, const std::vector<std::uint32_t>& broadcasts,
         Discovery& discovery) {
  // A BBMD's answer about the distribution, no device's.
  if (DecodeBvlcResult(data, size)) return;
  const std::optional<SourcedNpdu> message = NpduOf(from, data, size, broadcasts);
  if (!message) {
    ++discovery.malformed;
    return;
  }
  if (message->npdu.network_message) return;
  const auto apdu = DecodeApdu(message->npdu.apdu, message->npdu.apdu_size);
  if (!apdu) {
    ++discovery.malformed;
    return;
  }
  if (apdu->type != PduType::kUnconfirmedRequest || apdu->service != kServiceIAm)
    return;
  const auto i_am = DecodeIAm(apdu->payload, apdu->payload_size);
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

// The I-Ams that answer one Who-Is, until enough devices are listed.
class IAmAnswers final : public Answer {
 public:
  IAmAnswers(std::optional<WhoIsRange> range, std::size_t enough)
      : range_(range), enough_(enough), broadcasts_(BroadcastAddresses()) {}

  Take Judge(const Endpoint& from, const std::uint8_t* data, std::size_t size) override {
    Add(from, data, size, range_, broadcasts_, discovery_);
    return discovery_.devices.size() >= enough_ ? Take::kDone : Take::kSkip;
  }

  Discovery& Found() { return discovery_; }

 private:
  const std::optional<WhoIsRange> range_;
  const std::size_t enough_;
  const std::vector<std::uint32_t> broadcasts_;
  Discovery discovery_;
};

Bytes WhoIsFor(WhoIsSending sending, const Bytes& npdu) {
  if (sending == WhoIsSending::kThroughBbmd) return EncodeDistributeBroadcastToNetwork(npdu);
  return EncodeBvlc(sending == WhoIsSending::kBroadcast ? BvlcFunction::kOriginalBroadcastNpdu
                                                        : BvlcFunction::kOriginalUnicastNpdu,
                    npdu);
}

}  // namespace

Discovery Discover(UdpTransport& socket, const std::vector<WhoIsTarget>& targets,
                   std::optional<WhoIsRange> range, RequestTiming timing,
                   std::chrono::steady_clock::time_point deadline, std::size_t enough,
                   std::shared_ptr<const ExchangeStop> stop) {
  const Bytes npdu = EncodeNpdu(false, EncodeWhoIs(range));
  std::vector<Outgoing> sends;
  sends.reserve(targets.size());
  for (const WhoIsTarget& target : targets) sends.push_back({target.to, WhoIsFor(target.sending, npdu)});
  IAmAnswers answers(range, enough);
  RequestEngine engine(socket, std::move(stop));
  const std::optional<Ending> refused = engine.Send(std::move(sends), timing, deadline);
  const Ending ending = refused ? *refused : engine.Await(answers);
  if (ending.kind == Ending::Kind::kSendFailure)
    throw std::runtime_error("cannot send Who-Is to " + ending.unsent.ToString() + ": " + ending.error);
  Discovery& discovery = answers.Found();
  std::sort(discovery.devices.begin(), discovery.devices.end(),
            [](const DiscoveredDevice& a, const DiscoveredDevice& b) {
              return std::make_tuple(a.i_am.device_instance, a.address.address, a.address.port) <
                     std::make_tuple(b.i_am.device_instance, b.address.address, b.address.port);
            });
  return std::move(discovery);
}

}  // namespace bacnet
