/*
 * Formats the host's messages and writes each to standard error in one fwrite, adding journal
 * priorities only when the descriptor really is the journal's stream.
 */
#include "host_program/text/host_message.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace loophost {

bool IsJournalStream(int fd) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  unsigned long long device = 0, inode = 0;
  char end = 0;
  // The trailing %c catches text after the inode: "8:123" converts two items and passes, "8:123x"
  // converts three and is refused.
  if (stream == nullptr || std::sscanf(stream, "%llu:%llu%c", &device, &inode, &end) != 2) return false;
  struct stat status {};
  return fstat(fd, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

std::string PriorityPrefix(int fd, Priority priority) {
  if (!IsJournalStream(fd)) return "";
  return "<" + std::to_string(static_cast<int>(priority)) + ">";
}

void Tell(Priority priority, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  // The first vsnprintf, which only measures, uses up args; the second needs its own copy.
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::vector<char> text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1);
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);

  // Decided per message: a program's standard error may be redirected while it runs.
  const std::string prefix = PriorityPrefix(fileno(stderr), priority);
  std::string lines = prefix + "loophost: ";
  for (const char* at = text.data(); *at != '\0'; ++at) {
    lines += *at;
    // A newline that ends the text gets no prefix after it, which would otherwise start an empty
    // extra line.
    if (*at == '\n' && at[1] != '\0') lines += prefix;
  }
  if (lines.back() != '\n') lines += '\n';
  std::fwrite(lines.data(), 1, lines.size(), stderr);
  std::fflush(stderr);
}

}  // namespace loophost
