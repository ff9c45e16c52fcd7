#include "bacnet/codec/npdu.h"

#include "bacnet/codec/byte_reader.h"

namespace bacnet {
namespace {
constexpr std::uint8_t kVersion = 0x01;
constexpr std::uint8_t kNetworkMessage = 0x80;
constexpr std::uint8_t kDestinationPresent = 0x20;
constexpr std::uint8_t kSourcePresent = 0x08;
constexpr std::uint8_t kExpectingReply = 0x04;

// DNET or SNET, then the address length and address.
bool SkipNetworkAddress(ByteReader& in) {
  std::uint8_t length = 0;
  // The two octets of the network number, then a length, then that many octets: a length of 1
  // skips four in all, a length of 0 three.
  return in.Skip(2) && in.ReadU8(length) && in.Skip(length);
}
}  // namespace

Bytes EncodeNpdu(bool expecting_reply, const Bytes& apdu) {
  Bytes out;
  out.reserve(2 + apdu.size());
  out.push_back(kVersion);
  out.push_back(expecting_reply ? kExpectingReply : std::uint8_t{0});
  out.insert(out.end(), apdu.begin(), apdu.end());
  return out;
}

Decoded<NpduFrame> DecodeNpdu(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  std::uint8_t version = 0;
  std::uint8_t control = 0;
  if (!in.ReadU8(version) || !in.ReadU8(control)) return Decoded<NpduFrame>::Fail("truncated NPDU header");
  if (version != kVersion) return Decoded<NpduFrame>::Fail("unknown NPDU version");
  if ((control & kDestinationPresent) && !SkipNetworkAddress(in))
    return Decoded<NpduFrame>::Fail("truncated NPDU destination");
  if ((control & kSourcePresent) && !SkipNetworkAddress(in))
    return Decoded<NpduFrame>::Fail("truncated NPDU source");
  if ((control & kDestinationPresent) && !in.Skip(1))
    return Decoded<NpduFrame>::Fail("truncated NPDU hop count");
  NpduFrame frame;
  frame.expecting_reply = (control & kExpectingReply) != 0;
  frame.network_message = (control & kNetworkMessage) != 0;
  frame.apdu = in.Position();
  frame.apdu_size = in.Remaining();
  return Decoded<NpduFrame>::Ok(frame);
}

}  // namespace bacnet
