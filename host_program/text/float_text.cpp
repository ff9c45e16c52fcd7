#include "host_program/text/float_text.h"

#include <charconv>

namespace loophost {
namespace {

// A fixed-point double can run to hundreds of digits: grow until it fits.
template <typename... Format>
std::string Formatted(double value, Format... format) {
  char usual[64];  // no allocation but the result's for the usual number
  const auto fits = std::to_chars(usual, usual + sizeof usual, value, format...);
  if (fits.ec == std::errc()) return std::string(usual, fits.ptr);
  std::string text(2 * sizeof usual, '\0');
  for (;;) {
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value, format...);
    if (result.ec == std::errc()) {
      text.resize(static_cast<std::size_t>(result.ptr - text.data()));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

}  // namespace

std::string FloatText(float value) {
  // The shortest form of a float fits in 32 characters, so the error code needs no check.
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string FixedText(double value, int decimals) {
  return Formatted(value, std::chars_format::fixed, decimals);
}

std::string ReadingText(float value) { return FixedText(value, 3); }

std::string SignificantText(double value, int digits) {
  return Formatted(value, std::chars_format::general, digits);
}

}  // namespace loophost
