#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host_program/text/local_time.h"

namespace loophost {

// A record's own time: the device's local text and what the host's zone
// makes of it.
struct RecordTime {
  // "YYYY-MM-DD HH:MM:SS" as the device gave it; nothing for the all-zero
  // (not-a-date) time.
  std::optional<std::string> local;
  std::optional<std::int64_t> seconds;  // its instant; nothing when it is no calendar time
  long offset = 0;                      // with an instant: the zone's, seconds east of UTC
  std::optional<std::string> note;      // "ambiguous" or "skipped"

  // As the stores keep it: the local text with its offset; the text as
  // given when it is no calendar time.
  std::optional<std::string> Text() const;
};

// Where the clock repeats or skips the local time, the instant nearest
// `near` (when the record came, or was stored) is the one kept, so the
// order of arrival decides; without it, the earliest.
RecordTime ResolveRecordTime(LocalClock& clock, std::optional<std::string> local,
                             std::optional<std::int64_t> near);

}  // namespace loophost
