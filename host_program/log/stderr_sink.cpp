#include "host_program/log/stderr_sink.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace loophost {

bool IsJournalStream(int fd) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  unsigned long long device = 0, inode = 0;
  char end = 0;
  if (stream == nullptr || std::sscanf(stream, "%llu:%llu%c", &device, &inode, &end) != 2) return false;
  struct stat status {};
  return fstat(fd, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

std::string PriorityPrefix(int fd, Priority priority) {
  if (!IsJournalStream(fd)) return "";
  return "<" + std::to_string(static_cast<int>(priority)) + ">";
}

void StderrSink::Write(Priority priority, const std::string& message, const LogFields&) {
  // Decided per message: a program's standard error may be redirected while it runs.
  const std::string prefix = PriorityPrefix(fileno(stderr), priority);
  std::string lines = prefix + "loophost: ";
  for (std::size_t at = 0; at < message.size(); ++at) {
    lines += message[at];
    if (message[at] == '\n' && at + 1 < message.size()) lines += prefix;
  }
  if (lines.back() != '\n') lines += '\n';
  std::fwrite(lines.data(), 1, lines.size(), stderr);
  std::fflush(stderr);
}

}  // namespace loophost
