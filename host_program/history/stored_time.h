#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host_program/text/local_time.h"

namespace loophost {

// A record's own time as both stores keep it beside the BLOB.
struct StoredRecordTime {
  // The device's local text with the offset the host's zone has for it;
  // the text as given when it is no calendar time.
  std::optional<std::string> text;
  std::optional<std::int64_t> seconds;  // its instant
  std::optional<std::string> note;      // "ambiguous" or "skipped"
};

// Where the clock repeats or skips the local time, the instant nearest
// `stored_seconds` (when the entry was stored) is the one kept, so the
// order of storing decides; without it, the earliest.
StoredRecordTime ResolveRecordTime(LocalClock& clock, const std::optional<std::string>& local,
                                   std::optional<std::int64_t> stored_seconds);

// The record time a reader shows: its instant as the reader's local time
// with the offset, or the stored text when it has no instant.
std::optional<std::string> ShownRecordTime(LocalTextFormatter& formatter,
                                           const std::optional<std::string>& text,
                                           std::optional<std::int64_t> seconds);

}  // namespace loophost
