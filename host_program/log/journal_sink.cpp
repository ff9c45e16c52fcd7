#include "host_program/log/journal_sink.h"

#include <sys/uio.h>
// The sink's own file and line would name every entry alike.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include "host_program/log/stderr_sink.h"

namespace loophost {

std::vector<std::string> JournalEntry(Priority priority, const std::string& message,
                                      const LogFields& fields) {
  // A closing newline would show as an empty line; on standard error it does not.
  const std::size_t end = message.find_last_not_of('\n');
  std::vector<std::string> entry = {
      "MESSAGE=loophost: " + message.substr(0, end == std::string::npos ? 0 : end + 1),
      "PRIORITY=" + std::to_string(static_cast<int>(priority)), "SYSLOG_IDENTIFIER=loophost"};
  for (const LogField& field : fields) entry.push_back(field.name + "=" + field.value);
  return entry;
}

void JournalSink::Write(Priority priority, const std::string& message, const LogFields& fields) {
  const std::vector<std::string> entry = JournalEntry(priority, message, fields);
  std::vector<iovec> parts;
  parts.reserve(entry.size());
  for (const std::string& assignment : entry)
    parts.push_back({const_cast<char*>(assignment.data()), assignment.size()});
  // Without a journald listening it succeeds and the entry is gone, as
  // journald's own clients have it; another failure goes to standard error.
  if (sd_journal_sendv(parts.data(), static_cast<int>(parts.size())) < 0)
    StderrSink().Write(priority, message, fields);
}

std::shared_ptr<LogSink> SinkForStream(int fd) {
  if (IsJournalStream(fd)) return std::make_shared<JournalSink>();
  return std::make_shared<StderrSink>();
}

}  // namespace loophost
