#pragma once

#include <cstddef>
#include <cstdint>

#include "bacnet/codec/decoded.h"
#include "bacnet/codec/types.h"

// Network layer protocol data unit header (ASHRAE 135 clause 6.2).
namespace bacnet {

struct NpduFrame {
  bool expecting_reply = false;
  // A network layer message carries no APDU.
  bool network_message = false;
  const std::uint8_t* apdu = nullptr;
  std::size_t apdu_size = 0;
};

// Version 1, normal priority, no routing addresses.
Bytes EncodeNpdu(bool expecting_reply, const Bytes& apdu);
// Routing addresses are skipped.
Decoded<NpduFrame> DecodeNpdu(const std::uint8_t* data, std::size_t size);

}  // namespace bacnet
