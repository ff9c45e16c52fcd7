#pragma once

#include <cstddef>
#include <cstdint>

#include "bacnet/codec/bvlc.h"
#include "bacnet/codec/decoded.h"
#include "bacnet/codec/npdu.h"
#include "bacnet/codec/types.h"

// A whole BACnet/IP datagram: BVLC, NPDU and the APDU it carries.
namespace bacnet {

struct Message {
  BvlcFunction function = BvlcFunction::kOriginalUnicastNpdu;
  NpduFrame npdu;
};

Bytes EncodeUnicastMessage(bool expecting_reply, const Bytes& apdu);
Decoded<Message> DecodeMessage(const std::uint8_t* data, std::size_t size);

}  // namespace bacnet
