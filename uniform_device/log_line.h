#pragma once

#include <charconv>
#include <iostream>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace log_line_detail {

// Appends a part as a fresh stream in the classic locale prints it, without
// building one: numbers through std::to_chars, which prints as printf in
// the "C" locale does, as the stream itself does. False where the stream
// would have failed and printed nothing more.
template <typename T>
bool AppendPart(std::string& line, const T& part) {
  using Part = std::decay_t<T>;
  if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    if (part == nullptr) return false;
    line.append(part);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    line.append(std::string_view(part));
  } else if constexpr (std::is_same_v<Part, char> || std::is_same_v<Part, signed char> ||
                       std::is_same_v<Part, unsigned char>) {
    line.push_back(static_cast<char>(part));
  } else if constexpr (std::is_same_v<Part, bool>) {
    line.push_back(part ? '1' : '0');
  } else if constexpr (std::is_integral_v<Part>) {
    char digits[24];
    line.append(digits, std::to_chars(digits, digits + sizeof digits, part).ptr);
  } else if constexpr (std::is_floating_point_v<Part>) {
    // A float goes to the stream as a double, default precision 6.
    using Printed = std::conditional_t<std::is_same_v<Part, long double>, long double, double>;
    char digits[64];
    line.append(digits, std::to_chars(digits, digits + sizeof digits, static_cast<Printed>(part),
                                      std::chars_format::general, 6)
                            .ptr);
  } else {
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << part;
    line.append(stream.str());
    return !stream.fail();
  }
  return true;
}

}  // namespace log_line_detail

// One log line on standard output, flushed. The line is formatted first and
// written in one piece, so lines of concurrent devices do not mix, and with
// the stream's own locale, so numbers print as std::cout would print them.
template <typename... Parts>
void LogLine(const Parts&... parts) {
  std::string line;
  if (std::cout.getloc() == std::locale::classic()) {
    line.reserve(128);
    (log_line_detail::AppendPart(line, parts) && ...);
  } else {
    std::ostringstream stream;
    stream.imbue(std::cout.getloc());
    (stream << ... << parts);
    line = stream.str();
  }
  // The newline goes in the same write: std::endl would write it apart, and
  // another thread's line could land in between.
  line.push_back('\n');
  std::cout << line << std::flush;
}
