#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "loop_record_layout.h"

namespace loophost {

using loop_layout::InputInstance;
using loop_layout::kRecordSize;
using loop_layout::kValueCount;

// The loop device's record, read field by field: the bytes may sit
// at any alignment, so nothing is read through a cast pointer.
struct DecodedRecord {
  std::uint32_t id = 0;
  std::array<float, kValueCount> values{};
  // "YYYY-MM-DD HH:MM:SS", or nothing for the all-zero (not-a-date) time.
  std::optional<std::string> time;
};

// Nothing when the length is not the record's.
std::optional<DecodedRecord> DecodeRecord(const unsigned char* data, unsigned length);

// Lower-case hex, two digits a byte.
std::string ToHex(const unsigned char* data, unsigned length);

}  // namespace loophost
