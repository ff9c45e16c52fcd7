#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "host_program/text/record_decoding.h"

// A loop device's record of `values` whose own time is `seconds` in the
// local zone, as the device packs it.
inline std::vector<unsigned char> LoopRecord(unsigned data_id, const float (&values)[7],
                                             std::int64_t seconds) {
  std::vector<unsigned char> bytes(loophost::kRecordSize);
  std::memcpy(bytes.data(), &data_id, 4);
  std::memcpy(bytes.data() + 4, values, 28);
  const auto instant = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&instant, &local);
  const unsigned year = static_cast<unsigned>(local.tm_year + 1900);
  const unsigned char time[7] = {static_cast<unsigned char>(year & 0xff),
                                 static_cast<unsigned char>(year >> 8),
                                 static_cast<unsigned char>(local.tm_mon + 1),
                                 static_cast<unsigned char>(local.tm_mday),
                                 static_cast<unsigned char>(local.tm_hour),
                                 static_cast<unsigned char>(local.tm_min),
                                 static_cast<unsigned char>(local.tm_sec)};
  std::memcpy(bytes.data() + 32, time, 7);
  return bytes;
}
