#pragma once

#include <cstddef>
#include <cstdint>

#include "bacnet/codec/decoded.h"
#include "bacnet/codec/types.h"

// BACnet Virtual Link Control for BACnet/IP (ASHRAE 135 Annex J.2).
namespace bacnet {

enum class BvlcFunction : std::uint8_t {
  kOriginalUnicastNpdu = 0x0A,
  kOriginalBroadcastNpdu = 0x0B,
};

struct BvlcFrame {
  BvlcFunction function = BvlcFunction::kOriginalUnicastNpdu;
  const std::uint8_t* npdu = nullptr;
  std::size_t npdu_size = 0;
};

Bytes EncodeBvlc(BvlcFunction function, const Bytes& npdu);
// Only Original-Unicast-NPDU and Original-Broadcast-NPDU are taken.
Decoded<BvlcFrame> DecodeBvlc(const std::uint8_t* data, std::size_t size);

}  // namespace bacnet
