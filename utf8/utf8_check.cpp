#include "utf8_check.h"

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  // C0 and C1 only start overlong forms, F5 and above only code points past U+10FFFF.
  const std::size_t length = lead < 0x80                   ? 1
                             : lead >= 0xc2 && lead < 0xe0 ? 2
                             : lead >= 0xe0 && lead < 0xf0 ? 3
                             : lead >= 0xf0 && lead < 0xf5 ? 4
                                                           : 0;
  if (length == 0 || length > text.size() - at) return 0;
  for (std::size_t i = at + 1; i < at + length; ++i)
    if ((byte(i) & 0xc0) != 0x80) return 0;
  // The second byte's range that the lead leaves open: overlong three- and
  // four-byte forms, surrogates, and past U+10FFFF.
  const unsigned char second = length > 1 ? byte(at + 1) : 0;
  if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second >= 0xa0) ||
      (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second >= 0x90))
    return 0;
  return length;
}

Utf8Verdict CheckUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '\0') return Utf8Verdict::kHoldsNul;
    const std::size_t length = Utf8SequenceLength(text, at);
    if (length == 0) return Utf8Verdict::kMalformed;
    at += length;
  }
  return Utf8Verdict::kWellFormed;
}
