#include "host_program/log/host_message.h"

#include <cstdio>
#include <vector>

namespace loophost {

std::string FormattedText(const char* format, std::va_list args) {
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  std::vector<char> text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1);
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  return text.data();
}

void Tell(Priority priority, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = FormattedText(format, args);
  va_end(args);
  Log(priority, text);
}

void Tell(Priority priority, const LogFields& fields, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = FormattedText(format, args);
  va_end(args);
  Log(priority, text, fields);
}

}  // namespace loophost
