#pragma once

#include <cstddef>
#include <cstdint>

#include "bacnet/codec/decoded.h"
#include "bacnet/codec/types.h"

// BACnet Virtual Link Control for BACnet/IP (ASHRAE 135 Annex J.2).
namespace bacnet {

enum class BvlcFunction : std::uint8_t {
  kResult = 0x00,
  kReadBroadcastDistributionTable = 0x02,
  kReadBroadcastDistributionTableAck = 0x03,
  kForwardedNpdu = 0x04,
  kRegisterForeignDevice = 0x05,
  kReadForeignDeviceTable = 0x06,
  kReadForeignDeviceTableAck = 0x07,
  kDistributeBroadcastToNetwork = 0x09,
  kOriginalUnicastNpdu = 0x0A,
  kOriginalBroadcastNpdu = 0x0B,
};

// Any BVLC function: what follows the four-octet header is its payload.
struct BvlcHeader {
  std::uint8_t function = 0;
  const std::uint8_t* payload = nullptr;
  std::size_t payload_size = 0;
};

struct BvlcFrame {
  BvlcFunction function = BvlcFunction::kOriginalUnicastNpdu;
  const std::uint8_t* npdu = nullptr;
  std::size_t npdu_size = 0;
};

// A header and the payload, its length written into the header.
Bytes EncodeBvlc(BvlcFunction function, const Bytes& payload);
// Type 0x81 and a length matching the datagram; any function.
Decoded<BvlcHeader> DecodeBvlcHeader(const std::uint8_t* data, std::size_t size);
// Only Original-Unicast-NPDU and Original-Broadcast-NPDU are taken.
Decoded<BvlcFrame> DecodeBvlc(const std::uint8_t* data, std::size_t size);

}  // namespace bacnet
