#include "host_program/log/told_once.h"

#include <cstdarg>

#include "host_program/log/host_message.h"

namespace loophost {
namespace {

__attribute__((format(printf, 2, 0))) void LogFormatted(Priority priority, const char* format,
                                                        std::va_list args) {
  Log(priority, FormattedText(format, args));
}

}  // namespace

bool ToldOnce::Complain(Priority priority, const char* format, ...) {
  if (told_.exchange(true)) return false;
  std::va_list args;
  va_start(args, format);
  LogFormatted(priority, format, args);
  va_end(args);
  return true;
}

bool ToldOnce::Release(Priority priority, const char* format, ...) {
  if (!told_.exchange(false)) return false;
  std::va_list args;
  va_start(args, format);
  LogFormatted(priority, format, args);
  va_end(args);
  return true;
}

}  // namespace loophost
