#pragma once

#include <string>

namespace loophost {

// Syslog's numbers, which journald reads from a "<N>" at a line's start.
enum class Priority { kError = 3, kWarning = 4, kInfo = 6 };

// True when FD is the stream journald connected the service to: the
// device and inode that $JOURNAL_STREAM names ("DEVICE:INODE").
bool IsJournalStream(int fd);

// "<N>" for lines written to FD when it is the journal's stream, else "".
std::string PriorityPrefix(int fd, Priority priority);

// A message of loophost's own on standard error, "loophost: TEXT", each of
// its lines with the priority's prefix when standard error is the journal.
void Tell(Priority priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace loophost
