#pragma once

#include <cstdint>
#include <vector>

#include "bacnet/codec/byte_reader.h"
#include "bacnet/codec/decoded.h"
#include "bacnet/codec/types.h"

// BACnet tagged encoding (ASHRAE 135 clause 20.2): tag headers and the
// primitive values that ReadProperty, Error, Who-Is and I-Am carry.
namespace bacnet {

enum class ApplicationTag : std::uint8_t {
  kNull = 0,
  kBoolean = 1,
  kUnsigned = 2,
  kSigned = 3,
  kReal = 4,
  kDouble = 5,
  kOctetString = 6,
  kCharacterString = 7,
  kBitString = 8,
  kEnumerated = 9,
  kDate = 10,
  kTime = 11,
  kObjectId = 12,
};

struct TagHeader {
  enum class Kind { kPrimitive, kOpening, kClosing };
  std::uint8_t number = 0;
  bool context = false;
  Kind kind = Kind::kPrimitive;
  // Content length; for an application Boolean, the value itself.
  std::uint32_t length_value = 0;
};

// A numeric application-tagged value, widened to double.
struct ApplicationValue {
  ApplicationTag tag = ApplicationTag::kNull;
  double number = 0.0;
};

void AppendTagHeader(Bytes& out, std::uint8_t number, bool context, std::uint32_t length);
void AppendOpeningTag(Bytes& out, std::uint8_t number);
void AppendClosingTag(Bytes& out, std::uint8_t number);
void AppendContextUnsigned(Bytes& out, std::uint8_t number, std::uint32_t value);
void AppendContextObjectId(Bytes& out, std::uint8_t number, ObjectId object);
void AppendApplicationUnsigned(Bytes& out, std::uint32_t value);
void AppendApplicationEnumerated(Bytes& out, std::uint32_t value);
void AppendApplicationObjectId(Bytes& out, ObjectId object);
void AppendApplicationReal(Bytes& out, float value);
void AppendApplicationBoolean(Bytes& out, bool value);
// Bits in order: the first is bit 0 of the BACnet bit string.
void AppendApplicationBitString(Bytes& out, const std::vector<bool>& bits);

Decoded<TagHeader> ReadTagHeader(ByteReader& in);
// True when the next tag is the context tag of that number (primitive).
bool NextIsContextTag(const ByteReader& in, std::uint8_t number);
bool NextIsClosingTag(const ByteReader& in, std::uint8_t number);

Decoded<std::uint32_t> ReadContextUnsigned(ByteReader& in, std::uint8_t number);
Decoded<ObjectId> ReadContextObjectId(ByteReader& in, std::uint8_t number);
Decoded<std::uint32_t> ReadApplicationUnsigned(ByteReader& in);
Decoded<std::uint32_t> ReadApplicationEnumerated(ByteReader& in);
Decoded<ObjectId> ReadApplicationObjectId(ByteReader& in);
Decoded<bool> ReadApplicationBoolean(ByteReader& in);
Decoded<std::vector<bool>> ReadApplicationBitString(ByteReader& in);
Decoded<bool> ReadOpeningTag(ByteReader& in, std::uint8_t number);
Decoded<bool> ReadClosingTag(ByteReader& in, std::uint8_t number);
// Boolean, Unsigned, Signed, Real, Double or Enumerated; other types are refused.
Decoded<ApplicationValue> ReadApplicationValue(ByteReader& in);

}  // namespace bacnet
