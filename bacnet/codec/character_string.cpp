#include "bacnet/codec/character_string.h"

#include <utility>

#include "bacnet/codec/tags.h"
#include "utf8_check.h"

namespace bacnet {
namespace {

using Text = Decoded<std::string>;

// Names the set for the refusal message only; having a name here does not mean the set can be
// read.
const char* CharacterSetName(std::uint8_t set) {
  switch (static_cast<CharacterSet>(set)) {
    case CharacterSet::kUtf8: return "UTF-8";
    case CharacterSet::kDbcs: return "IBM/Microsoft DBCS";
    case CharacterSet::kJisX0208: return "JIS X 0208";
    case CharacterSet::kUcs4: return "UCS-4";
    case CharacterSet::kUcs2: return "UCS-2";
    case CharacterSet::kIso8859_1: return "ISO 8859-1";
  }
  return "unknown";
}

Text CheckedUtf8(std::string text) {
  switch (CheckUtf8(text)) {
    case Utf8Verdict::kHoldsNul: return Text::Fail("character string holds a NUL");
    case Utf8Verdict::kMalformed: return Text::Fail("character string is not valid UTF-8");
    case Utf8Verdict::kWellFormed: break;
  }
  return Text::Ok(std::move(text));
}

Text Latin1ToUtf8(const std::string& octets) {
  std::string text;
  // Each octet becomes at most two, so this is enough for the whole result.
  text.reserve(octets.size() * 2);
  for (const char c : octets) {
    const auto code = static_cast<std::uint8_t>(c);
    if (code == 0) return Text::Fail("character string holds a NUL");
    if (code < 0x80) {
      text.push_back(c);
    } else {
      // Codes from 0x80 up are split into their top two and low six bits: E9 becomes C3 A9.
      text.push_back(static_cast<char>(0xC0 | (code >> 6)));
      text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return Text::Ok(std::move(text));
}

}  // namespace

void AppendApplicationCharacterString(Bytes& out, const std::string& utf8) {
  // The length includes the character set octet, so "abc" is announced as 4.
  AppendTagHeader(out, static_cast<std::uint8_t>(ApplicationTag::kCharacterString), false,
                  static_cast<std::uint32_t>(1 + utf8.size()));
  out.push_back(static_cast<std::uint8_t>(CharacterSet::kUtf8));
  out.insert(out.end(), utf8.begin(), utf8.end());
}

Decoded<std::string> ReadApplicationCharacterString(ByteReader& in) {
  const Decoded<TagHeader> header = ReadTagHeader(in);
  if (!header) return Text::From(header);
  if (header->context || header->number != static_cast<std::uint8_t>(ApplicationTag::kCharacterString) ||
      header->kind != TagHeader::Kind::kPrimitive)
    return Text::Fail("expected a character string");
  const std::uint32_t length = header->length_value;
  if (length == 0) return Text::Fail("character string without its character set");
  if (length > in.Remaining()) return Text::Fail("truncated character string");
  if (length - 1 > kMaxCharacterStringOctets)
    return Text::Fail("character string of " + std::to_string(length - 1) + " octets, more than the " +
                      std::to_string(kMaxCharacterStringOctets) + " taken");
  std::uint8_t set = 0;
  in.ReadU8(set);
  std::string octets(reinterpret_cast<const char*>(in.Position()), length - 1);
  in.Skip(length - 1);
  switch (static_cast<CharacterSet>(set)) {
    case CharacterSet::kUtf8: return CheckedUtf8(std::move(octets));
    case CharacterSet::kIso8859_1: return Latin1ToUtf8(octets);
    default:
      return Text::Fail("character set " + std::to_string(set) + " (" + CharacterSetName(set) +
                        ") cannot be converted to UTF-8");
  }
}

}  // namespace bacnet
