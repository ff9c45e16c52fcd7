#include "host_program/text/display_width.h"

#include <locale.h>

#include <cwchar>

#include "utf8_check.h"

namespace loophost {
namespace {

constexpr std::size_t kCodeWidth = 4;  // "\xNN"

// C0, DEL and C1: what TerminalText writes as a code.
bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// The code point of the well-formed sequence of `length` octets at `at`.
char32_t CodePoint(const std::string& text, std::size_t at, std::size_t length) {
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t code = static_cast<unsigned char>(text[at]) & kLeadBits[length];
  for (std::size_t i = 1; i < length; ++i)
    code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3Fu);
  return code;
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
    const std::size_t length = Utf8SequenceLength(text, at);
    if (length == 0) {
      ++width;  // the terminal's replacement mark
      ++at;
      continue;
    }
    const char32_t code = CodePoint(text, at, length);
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
