#include "bbmd_responder.h"

#include <algorithm>

#include "bacnet/codec/apdu.h"
#include "bacnet/codec/bvlc.h"
#include "bacnet/codec/npdu.h"
#include "bacnet/codec/who_is.h"

namespace bacnet {
namespace {

constexpr std::chrono::seconds kGrace(30);
// The Ack's two octets of seconds left.
constexpr std::chrono::seconds kLongestRemaining(0xFFFF);

}  // namespace

BbmdResponder::BbmdResponder(bool refuse_registrations, std::vector<ForwardedDevice> forwarded_devices)
    : refuse_registrations_(refuse_registrations), forwarded_devices_(std::move(forwarded_devices)) {}

std::vector<Bytes> BbmdResponder::ForwardedIAms(const BvlcFrame& distributed) const {
  std::vector<Bytes> i_ams;
  const Decoded<NpduFrame> npdu = DecodeNpdu(distributed.npdu, distributed.npdu_size);
  if (!npdu || npdu->network_message) return i_ams;
  const Decoded<Apdu> apdu = DecodeApdu(npdu->apdu, npdu->apdu_size);
  if (!apdu || apdu->type != PduType::kUnconfirmedRequest || apdu->service != kServiceWhoIs) return i_ams;
  const Decoded<WhoIsRange> range = DecodeWhoIs(apdu->payload, apdu->payload_size);
  if (!range) return i_ams;
  for (const ForwardedDevice& device : forwarded_devices_)
    if (range->Contains(device.device_instance))
      i_ams.push_back(
          EncodeForwardedNpdu(device.origin, EncodeNpdu(false, EncodeIAm(IAm{device.device_instance}))));
  return i_ams;
}

Bytes BbmdResponder::ForeignDeviceTable(Clock::time_point now) const {
  std::vector<FdtEntry> entries;
  for (const auto& registered : table_) {
    if (registered.second.ends < now) continue;
    const auto left =
        std::min(std::chrono::ceil<std::chrono::seconds>(registered.second.ends - now), kLongestRemaining);
    entries.push_back(FdtEntry{BipAddress{registered.first.first, registered.first.second},
                               registered.second.time_to_live, static_cast<std::uint16_t>(left.count())});
  }
  return EncodeReadFdtAck(entries);
}

std::optional<BbmdResponder::Answer> BbmdResponder::Handle(const std::uint8_t* data, std::size_t size,
                                                           BipAddress from, BipAddress self,
                                                           Clock::time_point now) {
  const Decoded<BvlcHeader> header = DecodeBvlcHeader(data, size);
  if (!header) return std::nullopt;
  const auto key = std::make_pair(from.address, from.port);
  switch (static_cast<BvlcFunction>(header->function)) {
    case BvlcFunction::kRegisterForeignDevice: {
      const Decoded<std::uint16_t> ttl = DecodeRegisterForeignDevice(data, size);
      if (!ttl || refuse_registrations_)
        return Answer{{EncodeBvlcResult(BvlcResultCode::kRegisterForeignDeviceNak)}, std::nullopt};
      table_[key] = Registration{ttl.value(), now + std::chrono::seconds(ttl.value()) + kGrace};
      return Answer{{EncodeBvlcResult(BvlcResultCode::kSuccessfulCompletion)}, std::nullopt};
    }
    case BvlcFunction::kDistributeBroadcastToNetwork: {
      const Decoded<BvlcFrame> distributed = DecodeDistributeBroadcastToNetwork(data, size);
      const auto registered = table_.find(key);
      if (!distributed || registered == table_.end() || registered->second.ends < now)
        return Answer{{EncodeBvlcResult(BvlcResultCode::kDistributeBroadcastToNetworkNak)}, std::nullopt};
      const Bytes npdu(distributed->npdu, distributed->npdu + distributed->npdu_size);
      return Answer{ForwardedIAms(distributed.value()),
                    EncodeBvlc(BvlcFunction::kOriginalBroadcastNpdu, npdu)};
    }
    case BvlcFunction::kReadBroadcastDistributionTable:
      if (!DecodeReadBdt(data, size))
        return Answer{{EncodeBvlcResult(BvlcResultCode::kReadBdtNak)}, std::nullopt};
      return Answer{{EncodeReadBdtAck({BdtEntry{self}})}, std::nullopt};
    case BvlcFunction::kReadForeignDeviceTable:
      if (!DecodeReadFdt(data, size))
        return Answer{{EncodeBvlcResult(BvlcResultCode::kReadFdtNak)}, std::nullopt};
      return Answer{{ForeignDeviceTable(now)}, std::nullopt};
    default: return std::nullopt;
  }
}

}  // namespace bacnet
