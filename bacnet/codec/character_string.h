#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bacnet/codec/byte_reader.h"
#include "bacnet/codec/decoded.h"
#include "bacnet/codec/types.h"

// Character strings (ASHRAE 135 clause 20.2.9), always handed out as UTF-8.
namespace bacnet {

enum class CharacterSet : std::uint8_t {
  kUtf8 = 0,
  kDbcs = 1,
  kJisX0208 = 2,
  kUcs4 = 3,
  kUcs2 = 4,
  kIso8859_1 = 5,
};

// Longer strings are refused: a name is printed, logged and stored, and no
// device needs more for one.
constexpr std::size_t kMaxCharacterStringOctets = 255;

// UTF-8 (character set 0); text longer than the limit is refused by the reader.
void AppendApplicationCharacterString(Bytes& out, const std::string& utf8);
// Only UTF-8 and ISO 8859-1 are taken; ISO 8859-1 is converted to UTF-8.
// Invalid UTF-8 and a NUL inside the text are refused.
Decoded<std::string> ReadApplicationCharacterString(ByteReader& in);

}  // namespace bacnet
