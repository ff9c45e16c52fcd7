#pragma once

#include <memory>
#include <string>
#include <vector>

namespace loophost {

// Syslog's numbers, which journald reads from a "<N>" at a line's start.
enum class Priority { kError = 3, kWarning = 4, kInfo = 6 };

// A name and a value a message carries beside its text, named as journald
// names its fields: a sink that keeps fields keeps them, one that writes
// lines leaves them out.
struct LogField {
  std::string name;
  std::string value;
};
using LogFields = std::vector<LogField>;

inline constexpr char kDataIdField[] = "LOOPHOST_DATA_ID";  // the device's data id
inline constexpr char kPeerField[] = "LOOPHOST_PEER";       // a BACnet peer's address, as configured

// Where loophost's own messages go; Write is called from any thread.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(Priority priority, const std::string& message, const LogFields& fields) = 0;
};

// Chooses the sink every message goes to from then on: at start, before
// the threads that tell. Null goes back to the first one, standard error's
// (StderrSink).
void UseLogSink(std::shared_ptr<LogSink> sink);

// Hands a message to the sink in use.
void Log(Priority priority, const std::string& message, const LogFields& fields = {});

}  // namespace loophost
