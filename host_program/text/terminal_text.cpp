#include "host_program/text/terminal_text.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace loophost {
namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
  out += escaped;
}

bool HasNoControl(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || byte == 0xC2;  // 0xC2: perhaps a C1 code
  });
}

}  // namespace

std::string TerminalText(std::string&& text) {
  if (HasNoControl(text)) return std::move(text);
  return TerminalText(static_cast<const std::string&>(text));
}

std::string TerminalText(const std::string& text) {
  if (HasNoControl(text)) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
    if (byte < 0x20 || byte == 0x7F) {
      AppendEscaped(out, byte);
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // U+0080 to U+009F: CSI and its kin in two octets.
      AppendEscaped(out, static_cast<unsigned char>(next));
      ++i;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

}  // namespace loophost
