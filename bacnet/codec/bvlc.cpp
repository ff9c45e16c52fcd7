#include "bacnet/codec/bvlc.h"

#include <string>

namespace bacnet {
namespace {
constexpr std::uint8_t kBvlcTypeBacnetIp = 0x81;
constexpr std::size_t kHeaderSize = 4;
}  // namespace

Bytes EncodeBvlc(BvlcFunction function, const Bytes& payload) {
  // The length counts the header too and goes out high octet first: a 300-octet payload gives 304,
  // written as 01 30. The field has 16 bits, so a payload may hold at most 65531 octets.
  const std::size_t length = kHeaderSize + payload.size();
  Bytes out;
  out.reserve(length);
  out.push_back(kBvlcTypeBacnetIp);
  out.push_back(static_cast<std::uint8_t>(function));
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.push_back(static_cast<std::uint8_t>(length));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Decoded<BvlcHeader> DecodeBvlcHeader(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderSize) return Decoded<BvlcHeader>::Fail("truncated BVLC header");
  if (data[0] != kBvlcTypeBacnetIp) return Decoded<BvlcHeader>::Fail("not a BACnet/IP datagram");
  const std::size_t length = (static_cast<std::size_t>(data[2]) << 8) | data[3];
  if (length != size)
    return Decoded<BvlcHeader>::Fail("BVLC length " + std::to_string(length) + " but datagram of " +
                                     std::to_string(size));
  return Decoded<BvlcHeader>::Ok(BvlcHeader{data[1], data + kHeaderSize, size - kHeaderSize});
}

Decoded<BvlcFrame> DecodeBvlc(const std::uint8_t* data, std::size_t size) {
  const Decoded<BvlcHeader> header = DecodeBvlcHeader(data, size);
  if (!header) return Decoded<BvlcFrame>::From(header);
  const auto function = static_cast<BvlcFunction>(header->function);
  if (function != BvlcFunction::kOriginalUnicastNpdu && function != BvlcFunction::kOriginalBroadcastNpdu)
    return Decoded<BvlcFrame>::Fail("unsupported BVLC function " + std::to_string(header->function));
  return Decoded<BvlcFrame>::Ok(BvlcFrame{function, header->payload, header->payload_size});
}

}  // namespace bacnet
