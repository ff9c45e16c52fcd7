#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host_program/log/log_sink.h"

namespace loophost {

// The journal's native protocol (sd_journal_sendv): each message one entry
// with its PRIORITY, its MESSAGE ("loophost: TEXT") and its fields, so that
// `journalctl LOOPHOST_DATA_ID=1001` finds a device's lines. An entry that
// cannot be sent (but for a journal socket that is not there) goes to
// standard error instead, as StderrSink writes it.
class JournalSink : public LogSink {
 public:
  void Write(Priority priority, const std::string& message, const LogFields& fields) override;
};

// The entry's "NAME=value" assignments, in the order sent.
std::vector<std::string> JournalEntry(Priority priority, const std::string& message, const LogFields& fields);

// The journal's sink when FD (standard error) is the journal's stream
// (IsJournalStream), else standard error's.
std::shared_ptr<LogSink> SinkForStream(int fd);

}  // namespace loophost
