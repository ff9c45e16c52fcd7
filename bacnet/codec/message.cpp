/*
 * Wraps an APDU in NPDU and BVLC headers, and unwraps a received datagram in the opposite order,
 * stopping at the first layer that fails.
 */
#include "bacnet/codec/message.h"

namespace bacnet {

Bytes EncodeUnicastMessage(bool expecting_reply, const Bytes& apdu) {
  return EncodeBvlc(BvlcFunction::kOriginalUnicastNpdu, EncodeNpdu(expecting_reply, apdu));
}

Decoded<Message> DecodeMessage(const std::uint8_t* data, std::size_t size) {
  const Decoded<BvlcFrame> bvlc = DecodeBvlc(data, size);
  if (!bvlc) return Decoded<Message>::From(bvlc);
  const Decoded<NpduFrame> npdu = DecodeNpdu(bvlc->npdu, bvlc->npdu_size);
  if (!npdu) return Decoded<Message>::From(npdu);
  // The frame refers to the APDU by pointer, so the octets must outlive the message.
  return Decoded<Message>::Ok(Message{bvlc->function, npdu.value()});
}

}  // namespace bacnet
