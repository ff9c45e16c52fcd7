#include "host_program/text/display_width.h"

#include <locale.h>

#include <cwchar>

namespace loophost {
namespace {

constexpr std::size_t kCodeWidth = 4;  // "\xNN"

// C0, DEL and C1: what TerminalText writes as a code.
bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// The UTF-8 sequence at `at`: its code point and length; length 0 when it is
// no well-formed sequence.
std::size_t Decode(const std::string& text, std::size_t at, char32_t& code) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (next & 0x3Fu);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// The C library's widths are those of a UTF-8 locale, whatever the
// program's own; taken for this thread only, for the call.
class Utf8Widths {
 public:
  Utf8Widths() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
    if (locale_ != nullptr) previous_ = uselocale(locale_);
  }
  ~Utf8Widths() {
    if (locale_ == nullptr) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  Utf8Widths(const Utf8Widths&) = delete;
  Utf8Widths& operator=(const Utf8Widths&) = delete;

  // Without the locale, every character is taken as one column.
  int Of(char32_t code) const { return locale_ != nullptr ? wcwidth(static_cast<wchar_t>(code)) : 1; }

 private:
  locale_t locale_;
  locale_t previous_ = nullptr;
};

}  // namespace

std::size_t DisplayWidth(const std::string& text) {
  bool plain = true;  // printable ASCII only, the usual case: one column each
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    plain = plain && byte >= 0x20 && byte < 0x7F;
  }
  if (plain) return text.size();
  const Utf8Widths widths;
  std::size_t width = 0;
  for (std::size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const std::size_t length = Decode(text, at, code);
    if (length == 0) {
      ++width;  // the terminal's replacement mark
      ++at;
      continue;
    }
    const int columns = widths.Of(code);
    if (columns >= 0)
      width += static_cast<std::size_t>(columns);
    else
      width += IsControl(code) ? kCodeWidth : 1;
    at += length;
  }
  return width;
}

}  // namespace loophost
