#include "host_program/history/stored_time.h"

namespace loophost {

std::optional<std::string> ShownRecordTime(LocalTextFormatter& formatter,
                                           const std::optional<std::string>& text,
                                           std::optional<std::int64_t> seconds) {
  if (seconds) return formatter.Text(*seconds);
  return text;
}

}  // namespace loophost
