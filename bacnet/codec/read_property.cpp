#include "bacnet/codec/read_property.h"

#include "bacnet/codec/apdu.h"
#include "bacnet/codec/byte_reader.h"

namespace bacnet {
namespace {

// Context tag numbers of the fields, in the order they are sent; encoder and decoder share them
// and so agree.
constexpr std::uint8_t kObjectTag = 0;
constexpr std::uint8_t kPropertyTag = 1;
constexpr std::uint8_t kArrayIndexTag = 2;
constexpr std::uint8_t kValueTag = 3;

void AppendReference(Bytes& out, const PropertyReference& reference) {
  AppendContextObjectId(out, kObjectTag, reference.object);
  AppendContextUnsigned(out, kPropertyTag, reference.property);
  // An absent index is left out entirely, which differs from sending index 0.
  if (reference.array_index) AppendContextUnsigned(out, kArrayIndexTag, *reference.array_index);
}

Decoded<PropertyReference> ReadReference(ByteReader& in) {
  PropertyReference reference;
  const Decoded<ObjectId> object = ReadContextObjectId(in, kObjectTag);
  if (!object) return Decoded<PropertyReference>::From(object);
  reference.object = object.value();
  const Decoded<std::uint32_t> property = ReadContextUnsigned(in, kPropertyTag);
  if (!property) return Decoded<PropertyReference>::From(property);
  reference.property = property.value();
  // The index is optional, so the next tag is looked at before reading. Without an index, a
  // request ends here and an acknowledgement goes on with opening tag 3.
  if (NextIsContextTag(in, kArrayIndexTag)) {
    const Decoded<std::uint32_t> index = ReadContextUnsigned(in, kArrayIndexTag);
    if (!index) return Decoded<PropertyReference>::From(index);
    reference.array_index = index.value();
  }
  return Decoded<PropertyReference>::Ok(reference);
}

// Reference, then exactly one value inside context tag 3, read by read_value.
template <typename Ack, typename ReadValue>
Decoded<Ack> DecodeAck(const std::uint8_t* data, std::size_t size, ReadValue read_value) {
  ByteReader in(data, size);
  const Decoded<PropertyReference> reference = ReadReference(in);
  if (!reference) return Decoded<Ack>::From(reference);
  const Decoded<bool> opening = ReadOpeningTag(in, kValueTag);
  if (!opening) return Decoded<Ack>::From(opening);
  // An empty pair of tags gets a reason of its own; otherwise read_value would meet the closing
  // tag where it expects a value.
  if (NextIsClosingTag(in, kValueTag)) return Decoded<Ack>::Fail("no value");
  const auto value = read_value(in);
  if (!value) return Decoded<Ack>::From(value);
  // A second value fails here: the closing tag must follow the first.
  const Decoded<bool> closing = ReadClosingTag(in, kValueTag);
  if (!closing) return Decoded<Ack>::From(closing);
  if (!in.AtEnd()) return Decoded<Ack>::Fail("trailing octets");
  // Filled by position, so each Ack type must declare the reference first and the value second.
  return Decoded<Ack>::Ok(Ack{reference.value(), value.value()});
}

}  // namespace

Bytes EncodeReadPropertyRequest(std::uint8_t invoke_id, const PropertyReference& reference) {
  Bytes out = ConfirmedRequestHeader(invoke_id, kServiceReadProperty);
  AppendReference(out, reference);
  return out;
}

Bytes EncodeReadPropertyAck(std::uint8_t invoke_id, const PropertyReference& reference, float value) {
  return EncodeReadPropertyAck(invoke_id, reference, PropertyValue::Real(value));
}

Bytes EncodeReadPropertyAck(std::uint8_t invoke_id, const PropertyReference& reference,
                            const PropertyValue& value) {
  Bytes encoded;
  AppendPropertyValue(encoded, value);
  return EncodeReadPropertyAckOfEncoded(invoke_id, reference, encoded);
}

Bytes EncodeReadPropertyAckOfEncoded(std::uint8_t invoke_id, const PropertyReference& reference,
                                     const Bytes& encoded_value) {
  Bytes out = ComplexAckHeader(invoke_id, kServiceReadProperty);
  AppendReference(out, reference);
  AppendOpeningTag(out, kValueTag);
  out.insert(out.end(), encoded_value.begin(), encoded_value.end());
  AppendClosingTag(out, kValueTag);
  return out;
}

Decoded<PropertyReference> DecodeReadPropertyRequest(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  Decoded<PropertyReference> reference = ReadReference(in);
  if (reference && !in.AtEnd()) return Decoded<PropertyReference>::Fail("trailing octets");
  return reference;
}

Decoded<ReadPropertyAck> DecodeReadPropertyAck(const std::uint8_t* data, std::size_t size) {
  // The value reader decides what is accepted: this one yields a number, the one below also text
  // and bit strings.
  return DecodeAck<ReadPropertyAck>(data, size, ReadApplicationValue);
}

Decoded<ReadPropertyValueAck> DecodeReadPropertyValueAck(const std::uint8_t* data, std::size_t size) {
  return DecodeAck<ReadPropertyValueAck>(data, size, ReadPropertyValue);
}

}  // namespace bacnet
