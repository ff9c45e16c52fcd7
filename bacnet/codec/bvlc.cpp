#include "bacnet/codec/bvlc.h"

#include <string>

namespace bacnet {
namespace {
constexpr std::uint8_t kBvlcTypeBacnetIp = 0x81;
constexpr std::size_t kHeaderSize = 4;
}  // namespace

Bytes EncodeBvlc(BvlcFunction function, const Bytes& npdu) {
  const std::size_t length = kHeaderSize + npdu.size();
  Bytes out;
  out.reserve(length);
  out.push_back(kBvlcTypeBacnetIp);
  out.push_back(static_cast<std::uint8_t>(function));
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.push_back(static_cast<std::uint8_t>(length));
  out.insert(out.end(), npdu.begin(), npdu.end());
  return out;
}

Decoded<BvlcFrame> DecodeBvlc(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderSize) return Decoded<BvlcFrame>::Fail("truncated BVLC header");
  if (data[0] != kBvlcTypeBacnetIp) return Decoded<BvlcFrame>::Fail("not a BACnet/IP datagram");
  const std::size_t length = (static_cast<std::size_t>(data[2]) << 8) | data[3];
  if (length != size)
    return Decoded<BvlcFrame>::Fail("BVLC length " + std::to_string(length) +
                                    " but datagram of " + std::to_string(size));
  const auto function = static_cast<BvlcFunction>(data[1]);
  if (function != BvlcFunction::kOriginalUnicastNpdu &&
      function != BvlcFunction::kOriginalBroadcastNpdu)
    return Decoded<BvlcFrame>::Fail("unsupported BVLC function " + std::to_string(data[1]));
  return Decoded<BvlcFrame>::Ok(BvlcFrame{function, data + kHeaderSize, size - kHeaderSize});
}

}  // namespace bacnet
