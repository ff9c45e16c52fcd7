#include "host_program/log/told_once.h"

#include <cstdarg>

#include "host_program/log/host_message.h"

namespace loophost {

bool ToldOnce::Complain(Priority priority, const char* format, ...) {
  if (told_.exchange(true)) return false;
  std::va_list args;
  va_start(args, format);
  const std::string text = FormattedText(format, args);
  va_end(args);
  Log(priority, text);
  return true;
}

bool ToldOnce::Release(Priority priority, const char* format, ...) {
  if (!told_.exchange(false)) return false;
  std::va_list args;
  va_start(args, format);
  const std::string text = FormattedText(format, args);
  va_end(args);
  Log(priority, text);
  return true;
}

}  // namespace loophost
