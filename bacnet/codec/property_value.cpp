#include "bacnet/codec/property_value.h"

#include <utility>

#include "bacnet/codec/character_string.h"

namespace bacnet {
namespace {

// A double holds every 32-bit integer exactly, so enumerated values survive the trip through
// `number`.
PropertyValue Numeric(ApplicationTag tag, double number) {
  PropertyValue value;
  value.tag = tag;
  value.number = number;
  return value;
}

}  // namespace

PropertyValue PropertyValue::Real(float value) { return Numeric(ApplicationTag::kReal, value); }

PropertyValue PropertyValue::Enumerated(std::uint32_t value) {
  return Numeric(ApplicationTag::kEnumerated, value);
}

PropertyValue PropertyValue::Boolean(bool value) {
  return Numeric(ApplicationTag::kBoolean, value ? 1.0 : 0.0);
}

PropertyValue PropertyValue::BitString(std::vector<bool> bits) {
  PropertyValue value;
  value.tag = ApplicationTag::kBitString;
  value.bits = std::move(bits);
  return value;
}

PropertyValue PropertyValue::CharacterString(std::string utf8) {
  PropertyValue value;
  value.tag = ApplicationTag::kCharacterString;
  value.text = std::move(utf8);
  return value;
}

void AppendPropertyValue(Bytes& out, const PropertyValue& value) {
  switch (value.tag) {
    case ApplicationTag::kEnumerated:
      AppendApplicationEnumerated(out, static_cast<std::uint32_t>(value.number));
      return;
    case ApplicationTag::kBoolean: AppendApplicationBoolean(out, value.number != 0.0); return;
    case ApplicationTag::kBitString: AppendApplicationBitString(out, value.bits); return;
    case ApplicationTag::kCharacterString: AppendApplicationCharacterString(out, value.text); return;
    default: AppendApplicationReal(out, static_cast<float>(value.number)); return;
  }
}

Decoded<PropertyValue> ReadPropertyValue(ByteReader& in) {
  std::uint8_t initial = 0;
  if (!in.PeekU8(initial)) return Decoded<PropertyValue>::Fail("truncated tag");
  // Bit 3 clear marks an application tag, and the upper four bits are its number: 0x75 gives tag
  // 7, a character string. With bit 3 set the number belongs to a context tag and must not be
  // compared with ApplicationTag.
  const bool application = (initial & 0x08) == 0;
  const auto tag = static_cast<ApplicationTag>(initial >> 4);
  if (application && tag == ApplicationTag::kCharacterString) {
    Decoded<std::string> text = ReadApplicationCharacterString(in);
    if (!text) return Decoded<PropertyValue>::From(text);
    return Decoded<PropertyValue>::Ok(PropertyValue::CharacterString(text.value()));
  }
  if (application && tag == ApplicationTag::kBitString) {
    const Decoded<std::vector<bool>> bits = ReadApplicationBitString(in);
    if (!bits) return Decoded<PropertyValue>::From(bits);
    return Decoded<PropertyValue>::Ok(PropertyValue::BitString(bits.value()));
  }
  // Takes everything else, context tags included, and decides itself what to refuse.
  const Decoded<ApplicationValue> number = ReadApplicationValue(in);
  if (!number) return Decoded<PropertyValue>::From(number);
  return Decoded<PropertyValue>::Ok(Numeric(number->tag, number->number));
}

std::string DescribeType(ApplicationTag tag) {
  switch (tag) {
    case ApplicationTag::kNull: return "Null";
    case ApplicationTag::kBoolean: return "Boolean";
    case ApplicationTag::kUnsigned: return "Unsigned";
    case ApplicationTag::kSigned: return "Signed";
    case ApplicationTag::kReal: return "REAL";
    case ApplicationTag::kDouble: return "Double";
    case ApplicationTag::kOctetString: return "octet string";
    case ApplicationTag::kCharacterString: return "character string";
    case ApplicationTag::kBitString: return "bit string";
    case ApplicationTag::kEnumerated: return "Enumerated";
    case ApplicationTag::kDate: return "Date";
    case ApplicationTag::kTime: return "Time";
    case ApplicationTag::kObjectId: return "object identifier";
  }
  // A tag taken from four bits can have a number without a case above, so 13 gives "application
  // tag 13".
  return "application tag " + std::to_string(static_cast<unsigned>(tag));
}

}  // namespace bacnet
