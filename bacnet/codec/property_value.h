#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bacnet/codec/byte_reader.h"
#include "bacnet/codec/decoded.h"
#include "bacnet/codec/tags.h"
#include "bacnet/codec/types.h"

// One application-tagged value of any type a ReadProperty of an analog input
// answers with: numbers, Boolean, Enumerated, bit string, character string.
namespace bacnet {

struct PropertyValue {
  ApplicationTag tag = ApplicationTag::kNull;
  double number = 0.0;     // Boolean (0 or 1), Unsigned, Signed, Real, Double, Enumerated
  std::vector<bool> bits;  // bit string
  std::string text;        // character string, UTF-8

  static PropertyValue Real(float value);
  static PropertyValue Enumerated(std::uint32_t value);
  static PropertyValue Boolean(bool value);
  static PropertyValue BitString(std::vector<bool> bits);
  static PropertyValue CharacterString(std::string utf8);

  bool operator==(const PropertyValue& other) const {
    return tag == other.tag && number == other.number && bits == other.bits && text == other.text;
  }
};

// Real, Enumerated, Boolean, bit strings and character strings are written;
// Unsigned, Signed and Double are written as Real.
void AppendPropertyValue(Bytes& out, const PropertyValue& value);
// Null, octet strings, dates, times and object identifiers are refused.
Decoded<PropertyValue> ReadPropertyValue(ByteReader& in);

// "REAL", "character string"...: what a value is, for an error message.
std::string DescribeType(ApplicationTag tag);

}  // namespace bacnet
