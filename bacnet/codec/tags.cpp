#include "bacnet/codec/tags.h"

#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace bacnet {
namespace {

// REAL and Double are written and read by copying their bit patterns, so the host's types must
// have the same layout and size as the encoded form.
static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "REAL is IEEE 754 single precision");
static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8,
              "Double is IEEE 754 double precision");

// Set in a tag's first octet for the context class, clear for the application class; writers and
// ReadTagHeader share it.
constexpr std::uint8_t kContextBit = 0x08;

// Fewest octets that hold the value, and at least one, so zero still has content. 300 needs two.
std::uint32_t OctetsFor(std::uint32_t value) {
  if (value <= 0xFF) return 1;
  if (value <= 0xFFFF) return 2;
  if (value <= 0xFFFFFF) return 3;
  return 4;
}

void AppendBigEndian(Bytes& out, std::uint64_t value, std::uint32_t octets) {
  for (std::uint32_t i = octets; i > 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * (i - 1))));
}

std::uint32_t PackObjectId(ObjectId object) {
  return (static_cast<std::uint32_t>(object.type & kMaxObjectType) << 22) | (object.instance & kMaxInstance);
}

ObjectId UnpackObjectId(std::uint64_t raw) {
  return ObjectId{static_cast<std::uint16_t>((raw >> 22) & kMaxObjectType),
                  static_cast<std::uint32_t>(raw & kMaxInstance)};
}

std::string Describe(bool context, std::uint8_t number) {
  return std::string(context ? "context tag " : "application tag ") + std::to_string(number);
}

// A primitive tag of the given class and number, with min to max octets of content.
Decoded<std::uint64_t> ReadPrimitive(ByteReader& in, bool context, std::uint8_t number,
                                     std::uint32_t min_octets, std::uint32_t max_octets) {
  const Decoded<TagHeader> header = ReadTagHeader(in);
  if (!header) return Decoded<std::uint64_t>::From(header);
  if (header->context != context || header->number != number || header->kind != TagHeader::Kind::kPrimitive)
    return Decoded<std::uint64_t>::Fail("expected " + Describe(context, number));
  if (header->length_value < min_octets || header->length_value > max_octets)
    return Decoded<std::uint64_t>::Fail("bad length of " + Describe(context, number));
  std::uint64_t value = 0;
  if (!in.ReadUnsigned(header->length_value, value))
    return Decoded<std::uint64_t>::Fail("truncated " + Describe(context, number));
  return Decoded<std::uint64_t>::Ok(value);
}

Decoded<bool> ReadConstructedTag(ByteReader& in, std::uint8_t number, TagHeader::Kind kind) {
  const Decoded<TagHeader> header = ReadTagHeader(in);
  if (!header) return Decoded<bool>::From(header);
  if (!header->context || header->number != number || header->kind != kind)
    return Decoded<bool>::Fail(
        std::string(kind == TagHeader::Kind::kOpening ? "expected opening" : "expected closing") + " tag " +
        std::to_string(number));
  return Decoded<bool>::Ok(true);
}

bool NextIs(const ByteReader& in, std::uint8_t number, TagHeader::Kind kind) {
  // Reads from a copy, so the caller's position stays put. A truncated or invalid tag gives false
  // here, and the error surfaces when the tag is read for real.
  ByteReader peek = in;
  const Decoded<TagHeader> header = ReadTagHeader(peek);
  return header && header->context && header->number == number && header->kind == kind;
}

Decoded<ApplicationValue> Value(ApplicationTag tag, double number) {
  return Decoded<ApplicationValue>::Ok(ApplicationValue{tag, number});
}

}  // namespace

// Writes the header alone; the caller must append exactly `length` octets, except for an
// application Boolean, whose value sits in the length. Application tag 12 with length 4 gives
// 0xC4; context tag 1 with length 300 gives 0x1D 0xFE 0x01 0x2C.
void AppendTagHeader(Bytes& out, std::uint8_t number, bool context, std::uint32_t length) {
  const std::uint8_t class_bit = context ? kContextBit : 0;
  // Four bits of 0xF announce that the number follows in its own octet, so 15 itself also takes
  // the long form.
  const std::uint8_t number_bits = number < 15 ? static_cast<std::uint8_t>(number << 4) : 0xF0;
  const std::uint8_t lvt = length < 5 ? static_cast<std::uint8_t>(length) : 5;
  out.push_back(static_cast<std::uint8_t>(number_bits | class_bit | lvt));
  // The extended number goes before any extended length, the order ReadTagHeader expects.
  if (number >= 15) out.push_back(number);
  if (length < 5) return;
  // One octet holds lengths up to 253, because 254 and 255 announce a two-octet or four-octet
  // length.
  if (length < 254) {
    out.push_back(static_cast<std::uint8_t>(length));
  } else if (length <= 0xFFFF) {
    out.push_back(254);
    AppendBigEndian(out, length, 2);
  } else {
    out.push_back(255);
    AppendBigEndian(out, length, 4);
  }
}

// Takes numbers up to 14, as it writes the short form. Low bits 6 mean opening and 7 closing, so
// tag 3 opens with 0x3E and closes with 0x3F.
void AppendOpeningTag(Bytes& out, std::uint8_t number) {
  out.push_back(static_cast<std::uint8_t>((number << 4) | kContextBit | 6));
}

void AppendClosingTag(Bytes& out, std::uint8_t number) {
  out.push_back(static_cast<std::uint8_t>((number << 4) | kContextBit | 7));
}

// Header and content must use the same octet count. Tag 1 with value 85 becomes 0x19 0x55.
void AppendContextUnsigned(Bytes& out, std::uint8_t number, std::uint32_t value) {
  AppendTagHeader(out, number, true, OctetsFor(value));
  AppendBigEndian(out, value, OctetsFor(value));
}

void AppendContextObjectId(Bytes& out, std::uint8_t number, ObjectId object) {
  AppendTagHeader(out, number, true, 4);
  AppendBigEndian(out, PackObjectId(object), 4);
}

void AppendApplicationUnsigned(Bytes& out, std::uint32_t value) {
  AppendTagHeader(out, static_cast<std::uint8_t>(ApplicationTag::kUnsigned), false, OctetsFor(value));
  AppendBigEndian(out, value, OctetsFor(value));
}

void AppendApplicationEnumerated(Bytes& out, std::uint32_t value) {
  AppendTagHeader(out, static_cast<std::uint8_t>(ApplicationTag::kEnumerated), false, OctetsFor(value));
  AppendBigEndian(out, value, OctetsFor(value));
}

void AppendApplicationObjectId(Bytes& out, ObjectId object) {
  AppendTagHeader(out, static_cast<std::uint8_t>(ApplicationTag::kObjectId), false, 4);
  AppendBigEndian(out, PackObjectId(object), 4);
}

void AppendApplicationReal(Bytes& out, float value) {
  std::uint32_t bits = 0;
  // Copies the bits instead of converting the number: 1.0 becomes 0x3F800000.
  std::memcpy(&bits, &value, sizeof bits);
  AppendTagHeader(out, static_cast<std::uint8_t>(ApplicationTag::kReal), false, 4);
  AppendBigEndian(out, bits, 4);
}

void AppendApplicationBoolean(Bytes& out, bool value) {
  // The value travels in the length field and no content follows: 0x11 is true, 0x10 is false.
  AppendTagHeader(out, static_cast<std::uint8_t>(ApplicationTag::kBoolean), false, value ? 1 : 0);
}

void AppendApplicationBitString(Bytes& out, const std::vector<bool>& bits) {
  // Rounds up to whole octets. Ten bits take two, so the length is 3 with the leading count octet,
  // and that count is 6. An empty string has length 1 and count 0.
  const std::size_t octets = (bits.size() + 7) / 8;
  AppendTagHeader(out, static_cast<std::uint8_t>(ApplicationTag::kBitString), false,
                  static_cast<std::uint32_t>(1 + octets));
  out.push_back(static_cast<std::uint8_t>(octets * 8 - bits.size()));  // unused bits
  for (std::size_t octet = 0; octet < octets; ++octet) {
    std::uint8_t packed = 0;
    for (std::size_t bit = 0; bit < 8; ++bit) {
      const std::size_t at = octet * 8 + bit;
      // The first bit lands in the top position of the first octet. The size test guards the last
      // octet, whose unused positions stay zero.
      if (at < bits.size() && bits[at]) packed = static_cast<std::uint8_t>(packed | (0x80 >> bit));
    }
    out.push_back(packed);
  }
}

Decoded<TagHeader> ReadTagHeader(ByteReader& in) {
  std::uint8_t initial = 0;
  if (!in.ReadU8(initial)) return Decoded<TagHeader>::Fail("truncated tag");
  TagHeader header;
  header.number = static_cast<std::uint8_t>(initial >> 4);
  header.context = (initial & kContextBit) != 0;
  const std::uint8_t lvt = initial & 0x07;
  if (header.number == 15 && !in.ReadU8(header.number)) return Decoded<TagHeader>::Fail("truncated tag");
  if (lvt == 6 || lvt == 7) {
    if (!header.context) return Decoded<TagHeader>::Fail("bad application tag");
    header.kind = lvt == 6 ? TagHeader::Kind::kOpening : TagHeader::Kind::kClosing;
    return Decoded<TagHeader>::Ok(header);
  }
  if (lvt < 5) {
    header.length_value = lvt;
    return Decoded<TagHeader>::Ok(header);
  }
  std::uint8_t extended = 0;
  if (!in.ReadU8(extended)) return Decoded<TagHeader>::Fail("truncated tag");
  std::uint64_t length = extended;
  if (extended == 254 && !in.ReadUnsigned(2, length)) return Decoded<TagHeader>::Fail("truncated tag");
  if (extended == 255 && !in.ReadUnsigned(4, length)) return Decoded<TagHeader>::Fail("truncated tag");
  header.length_value = static_cast<std::uint32_t>(length);
  return Decoded<TagHeader>::Ok(header);
}

bool NextIsContextTag(const ByteReader& in, std::uint8_t number) {
  return NextIs(in, number, TagHeader::Kind::kPrimitive);
}

bool NextIsClosingTag(const ByteReader& in, std::uint8_t number) {
  return NextIs(in, number, TagHeader::Kind::kClosing);
}

Decoded<std::uint32_t> ReadContextUnsigned(ByteReader& in, std::uint8_t number) {
  // The four-octet limit makes the narrowing below lossless.
  const Decoded<std::uint64_t> raw = ReadPrimitive(in, true, number, 1, 4);
  if (!raw) return Decoded<std::uint32_t>::From(raw);
  return Decoded<std::uint32_t>::Ok(static_cast<std::uint32_t>(raw.value()));
}

Decoded<ObjectId> ReadContextObjectId(ByteReader& in, std::uint8_t number) {
  // An object identifier has a fixed size, so any length but four is refused.
  const Decoded<std::uint64_t> raw = ReadPrimitive(in, true, number, 4, 4);
  if (!raw) return Decoded<ObjectId>::From(raw);
  return Decoded<ObjectId>::Ok(UnpackObjectId(raw.value()));
}

Decoded<std::uint32_t> ReadApplicationUnsigned(ByteReader& in) {
  // Goes by encoded length, not value: a small number padded to five octets is refused.
  const Decoded<std::uint64_t> raw =
      ReadPrimitive(in, false, static_cast<std::uint8_t>(ApplicationTag::kUnsigned), 1, 4);
  if (!raw) return Decoded<std::uint32_t>::From(raw);
  return Decoded<std::uint32_t>::Ok(static_cast<std::uint32_t>(raw.value()));
}

Decoded<std::uint32_t> ReadApplicationEnumerated(ByteReader& in) {
  const Decoded<std::uint64_t> raw =
      ReadPrimitive(in, false, static_cast<std::uint8_t>(ApplicationTag::kEnumerated), 1, 4);
  if (!raw) return Decoded<std::uint32_t>::From(raw);
  return Decoded<std::uint32_t>::Ok(static_cast<std::uint32_t>(raw.value()));
}

Decoded<ObjectId> ReadApplicationObjectId(ByteReader& in) {
  const Decoded<std::uint64_t> raw =
      ReadPrimitive(in, false, static_cast<std::uint8_t>(ApplicationTag::kObjectId), 4, 4);
  if (!raw) return Decoded<ObjectId>::From(raw);
  return Decoded<ObjectId>::Ok(UnpackObjectId(raw.value()));
}

// A decoded false is still a success, so callers must tell the Decoded's own state from its
// value().
Decoded<bool> ReadApplicationBoolean(ByteReader& in) {
  const Decoded<TagHeader> header = ReadTagHeader(in);
  if (!header) return Decoded<bool>::From(header);
  if (header->context || header->number != static_cast<std::uint8_t>(ApplicationTag::kBoolean) ||
      header->kind != TagHeader::Kind::kPrimitive)
    return Decoded<bool>::Fail("expected " + Describe(false, 1));
  if (header->length_value > 1) return Decoded<bool>::Fail("bad Boolean value");
  return Decoded<bool>::Ok(header->length_value == 1);
}

Decoded<std::vector<bool>> ReadApplicationBitString(ByteReader& in) {
  using Bits = Decoded<std::vector<bool>>;
  const std::uint8_t number = static_cast<std::uint8_t>(ApplicationTag::kBitString);
  const Decoded<TagHeader> header = ReadTagHeader(in);
  if (!header) return Bits::From(header);
  if (header->context || header->number != number || header->kind != TagHeader::Kind::kPrimitive)
    return Bits::Fail("expected " + Describe(false, number));
  const std::uint32_t length = header->length_value;
  // Has to come before the reserve, so that a huge claimed length cannot cause a huge allocation.
  if (length > in.Remaining()) return Bits::Fail("truncated " + Describe(false, number));
  std::uint8_t unused = 0;
  // The count octet must be present and at most 7. With no data octets it must be 0, or the
  // subtraction below would wrap around.
  if (length == 0 || !in.ReadU8(unused) || unused > 7 || (length == 1 && unused != 0))
    return Bits::Fail("bad length of " + Describe(false, number));
  std::vector<bool> bits;
  // Length 3 with 6 unused gives 8 * 2 - 6 = 10 bits.
  const std::size_t count = 8 * static_cast<std::size_t>(length - 1) - unused;
  bits.reserve(count);
  for (std::uint32_t octet = 1; octet < length; ++octet) {
    std::uint8_t packed = 0;
    in.ReadU8(packed);  // length was checked against what remains
    // Stops at count, so padding bits are dropped whatever their value.
    for (int bit = 0; bit < 8 && bits.size() < count; ++bit) bits.push_back((packed >> (7 - bit)) & 1u);
  }
  return Bits::Ok(std::move(bits));
}

Decoded<bool> ReadOpeningTag(ByteReader& in, std::uint8_t number) {
  return ReadConstructedTag(in, number, TagHeader::Kind::kOpening);
}

Decoded<bool> ReadClosingTag(ByteReader& in, std::uint8_t number) {
  return ReadConstructedTag(in, number, TagHeader::Kind::kClosing);
}

Decoded<ApplicationValue> ReadApplicationValue(ByteReader& in) {
  const Decoded<TagHeader> header = ReadTagHeader(in);
  if (!header) return Decoded<ApplicationValue>::From(header);
  if (header->context || header->kind != TagHeader::Kind::kPrimitive)
    return Decoded<ApplicationValue>::Fail("expected an application-tagged value");
  const auto tag = static_cast<ApplicationTag>(header->number);
  const std::uint32_t length = header->length_value;
  if (tag == ApplicationTag::kBoolean) {
    if (length > 1) return Decoded<ApplicationValue>::Fail("bad Boolean value");
    return Value(tag, length);
  }
  if (length > in.Remaining()) return Decoded<ApplicationValue>::Fail("truncated value");
  std::uint64_t raw = 0;
  switch (tag) {
    case ApplicationTag::kUnsigned:
    case ApplicationTag::kEnumerated:
      // An enumeration is 32 bits at most; its readers count on that.
      if (tag == ApplicationTag::kEnumerated && length > 4) break;
      if (!in.ReadUnsigned(length, raw)) break;
      return Value(tag, static_cast<double>(raw));
    case ApplicationTag::kSigned: {
      if (!in.ReadUnsigned(length, raw)) break;
      double number = static_cast<double>(raw);
      // Two's complement of `length` octets, without shifting into a sign bit.
      if ((raw >> (8 * length - 1)) & 1u) number -= 2.0 * static_cast<double>(1ull << (8 * length - 1));
      return Value(tag, number);
    }
    case ApplicationTag::kReal: {
      if (length != 4 || !in.ReadUnsigned(4, raw)) break;
      const auto bits = static_cast<std::uint32_t>(raw);
      float real = 0.0f;
      std::memcpy(&real, &bits, sizeof real);
      return Value(tag, real);
    }
    case ApplicationTag::kDouble: {
      if (length != 8 || !in.ReadUnsigned(8, raw)) break;
      double real = 0.0;
      std::memcpy(&real, &raw, sizeof real);
      return Value(tag, real);
    }
    default:
      return Decoded<ApplicationValue>::Fail("unsupported value type " + std::to_string(header->number));
  }
  return Decoded<ApplicationValue>::Fail("bad length of " + Describe(false, header->number));
}

}  // namespace bacnet
