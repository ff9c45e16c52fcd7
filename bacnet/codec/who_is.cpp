#include "bacnet/codec/who_is.h"

#include "bacnet/codec/apdu.h"
#include "bacnet/codec/byte_reader.h"
#include "bacnet/codec/tags.h"

namespace bacnet {

Bytes EncodeWhoIs(std::optional<WhoIsRange> range) {
  Bytes out = UnconfirmedRequestHeader(kServiceWhoIs);
  // Both limits are written or neither, matching what DecodeWhoIs accepts.
  if (range) {
    AppendContextUnsigned(out, 0, range->low);
    AppendContextUnsigned(out, 1, range->high);
  }
  return out;
}

Bytes EncodeIAm(const IAm& i_am) {
  Bytes out = UnconfirmedRequestHeader(kServiceIAm);
  // The instance is masked to 22 bits when packed.
  AppendApplicationObjectId(out, ObjectId{kObjectDevice, i_am.device_instance});
  AppendApplicationUnsigned(out, i_am.max_apdu);
  AppendApplicationEnumerated(out, i_am.segmentation);
  AppendApplicationUnsigned(out, i_am.vendor_id);
  return out;
}

Decoded<WhoIsRange> DecodeWhoIs(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  // Empty parameters are valid and yield the default range, 0 to kMaxInstance.
  if (in.AtEnd()) return Decoded<WhoIsRange>::Ok(WhoIsRange{});
  const Decoded<std::uint32_t> low = ReadContextUnsigned(in, 0);
  if (!low) return Decoded<WhoIsRange>::From(low);
  const Decoded<std::uint32_t> high = ReadContextUnsigned(in, 1);
  if (!high) return Decoded<WhoIsRange>::From(high);
  if (!in.AtEnd()) return Decoded<WhoIsRange>::Fail("trailing octets");
  // The order of the limits is not checked; with low above high, Contains matches nothing.
  return Decoded<WhoIsRange>::Ok(WhoIsRange{low.value(), high.value()});
}

Decoded<IAm> DecodeIAm(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  const Decoded<ObjectId> device = ReadApplicationObjectId(in);
  if (!device) return Decoded<IAm>::From(device);
  if (device->type != kObjectDevice) return Decoded<IAm>::Fail("I-Am names no device");
  const Decoded<std::uint32_t> max_apdu = ReadApplicationUnsigned(in);
  if (!max_apdu) return Decoded<IAm>::From(max_apdu);
  const Decoded<std::uint32_t> segmentation = ReadApplicationEnumerated(in);
  if (!segmentation) return Decoded<IAm>::From(segmentation);
  const Decoded<std::uint32_t> vendor = ReadApplicationUnsigned(in);
  if (!vendor) return Decoded<IAm>::From(vendor);
  if (!in.AtEnd()) return Decoded<IAm>::Fail("trailing octets");
  return Decoded<IAm>::Ok(IAm{device->instance, max_apdu.value(), segmentation.value(), vendor.value()});
}

}  // namespace bacnet
