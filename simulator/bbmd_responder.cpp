/*
 * Answers the foreign-device messages of BACnet/IP from a table of senders and the times their
 * registrations end. A registration writes the sender's entry, and a distribute request is
 * accepted only from the same address and port while that entry lasts, so registering has to come
 * first. The caller supplies the time, and an answer holds either a reply or a broadcast, not
 * both.
 */
#include "bbmd_responder.h"

#include "bacnet/codec/bvlc.h"

namespace bacnet {
namespace {

constexpr std::chrono::seconds kGrace(30);

}  // namespace

BbmdResponder::BbmdResponder(bool refuse_registrations)
    : refuse_registrations_(refuse_registrations) {}

std::optional<BbmdResponder::Answer> BbmdResponder::Handle(const std::uint8_t* data,
                                                           std::size_t size, BipAddress from,
                                                           Clock::time_point now) {
  const Decoded<BvlcHeader> header = DecodeBvlcHeader(data, size);
  if (!header) return std::nullopt;
  const auto key = std::make_pair(from.address, from.port);
  switch (static_cast<BvlcFunction>(header->function)) {
    case BvlcFunction::kRegisterForeignDevice: {
      const Decoded<std::uint16_t> ttl = DecodeRegisterForeignDevice(data, size);
      // A registration that cannot be decoded gets the same refusal as one that is not allowed.
      if (!ttl || refuse_registrations_)
        return Answer{EncodeBvlcResult(BvlcResultCode::kRegisterForeignDeviceNak), std::nullopt};
      // Registering again overwrites the entry and so renews it. A time-to-live of 60 keeps it
      // until 90 seconds from now.
      table_[key] = now + std::chrono::seconds(ttl.value()) + kGrace;
      return Answer{EncodeBvlcResult(BvlcResultCode::kSuccessfulCompletion), std::nullopt};
    }
    case BvlcFunction::kDistributeBroadcastToNetwork: {
      const Decoded<BvlcFrame> distributed = DecodeDistributeBroadcastToNetwork(data, size);
      const auto registered = table_.find(key);
      if (!distributed || registered == table_.end() || registered->second < now)
        return Answer{EncodeBvlcResult(BvlcResultCode::kDistributeBroadcastToNetworkNak),
                      std::nullopt};
      // The NPDU is wrapped anew as an original broadcast; on success the sender gets no
      // BVLC-Result.
      const Bytes npdu(distributed->npdu, distributed->npdu + distributed->npdu_size);
      return Answer{std::nullopt, EncodeBvlc(BvlcFunction::kOriginalBroadcastNpdu, npdu)};
    }
    default:
      return std::nullopt;
  }
}

}  // namespace bacnet
