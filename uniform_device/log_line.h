#pragma once

#include <iostream>
#include <sstream>

// One log line on standard output, flushed. The line is formatted first and
// written in one piece, so lines of concurrent devices do not mix, and with
// the stream's own locale, so numbers print as std::cout would print them.
template <typename... Parts>
void LogLine(const Parts&... parts) {
  std::ostringstream line;
  line.imbue(std::cout.getloc());
  (line << ... << parts);
  // The newline goes in the same write: std::endl would write it apart, and
  // another thread's line could land in between.
  line << '\n';
  std::cout << line.str() << std::flush;
}
