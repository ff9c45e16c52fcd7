#include "bbmd_responder.h"

#include "bacnet/codec/apdu.h"
#include "bacnet/codec/bvlc.h"
#include "bacnet/codec/npdu.h"
#include "bacnet/codec/who_is.h"

namespace bacnet {
namespace {

constexpr std::chrono::seconds kGrace(30);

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

std::optional<BbmdResponder::Answer> BbmdResponder::Handle(const std::uint8_t* data, std::size_t size,
                                                           BipAddress from, Clock::time_point now) {
  const Decoded<BvlcHeader> header = DecodeBvlcHeader(data, size);
  if (!header) return std::nullopt;
  const auto key = std::make_pair(from.address, from.port);
  switch (static_cast<BvlcFunction>(header->function)) {
    case BvlcFunction::kRegisterForeignDevice: {
      const Decoded<std::uint16_t> ttl = DecodeRegisterForeignDevice(data, size);
      if (!ttl || refuse_registrations_)
        return Answer{{EncodeBvlcResult(BvlcResultCode::kRegisterForeignDeviceNak)}, std::nullopt};
      table_[key] = now + std::chrono::seconds(ttl.value()) + kGrace;
      return Answer{{EncodeBvlcResult(BvlcResultCode::kSuccessfulCompletion)}, std::nullopt};
    }
    case BvlcFunction::kDistributeBroadcastToNetwork: {
      const Decoded<BvlcFrame> distributed = DecodeDistributeBroadcastToNetwork(data, size);
      const auto registered = table_.find(key);
      if (!distributed || registered == table_.end() || registered->second < now)
        return Answer{{EncodeBvlcResult(BvlcResultCode::kDistributeBroadcastToNetworkNak)}, std::nullopt};
      const Bytes npdu(distributed->npdu, distributed->npdu + distributed->npdu_size);
      return Answer{ForwardedIAms(distributed.value()),
                    EncodeBvlc(BvlcFunction::kOriginalBroadcastNpdu, npdu)};
    }
    default: return std::nullopt;
  }
}

}  // namespace bacnet
