#pragma once

#include <string>

#include "host_program/log/log_sink.h"

namespace loophost {

// True when FD is the stream journald connected the service to: the
// device and inode that $JOURNAL_STREAM names ("DEVICE:INODE").
bool IsJournalStream(int fd);

// "<N>" for lines written to FD when it is the journal's stream, else "".
std::string PriorityPrefix(int fd, Priority priority);

// Standard error: "loophost: TEXT", each of its lines with the priority's
// prefix when standard error is the journal's stream. Fields are not
// written: a stream cannot carry them.
class StderrSink : public LogSink {
 public:
  void Write(Priority priority, const std::string& message, const LogFields& fields) override;
};

}  // namespace loophost
