#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host_program/text/local_time.h"

namespace loophost {

// The record time a reader shows: its instant as the reader's local time
// with the offset, or the stored text when it has no instant.
std::optional<std::string> ShownRecordTime(LocalTextFormatter& formatter,
                                           const std::optional<std::string>& text,
                                           std::optional<std::int64_t> seconds);

}  // namespace loophost
