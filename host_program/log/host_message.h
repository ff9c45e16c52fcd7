#pragma once

#include <cstdarg>
#include <string>

#include "host_program/log/log_sink.h"

namespace loophost {

// A message of loophost's own, formatted as printf formats, to the sink in
// use (by default standard error: "loophost: TEXT").
void Tell(Priority priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same, with fields for a sink that keeps them.
void Tell(Priority priority, const LogFields& fields, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The text vprintf would write.
std::string FormattedText(const char* format, std::va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace loophost
