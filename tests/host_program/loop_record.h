#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "packed_record.h"

// The fields of a local time as the device packs them into its record.
inline void PackTime(const std::tm& local, unsigned char (&time)[7]) {
  const unsigned year = static_cast<unsigned>(local.tm_year + 1900);
  const int fields[5] = {local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
  time[0] = static_cast<unsigned char>(year & 0xff);
  time[1] = static_cast<unsigned char>(year >> 8);
  for (unsigned i = 0; i < 5; ++i) time[2 + i] = static_cast<unsigned char>(fields[i]);
}

// A loop device's record of `values` whose own time is `seconds` in the
// local zone, as the device packs it.
inline std::vector<unsigned char> LoopRecordBytes(unsigned data_id, const float (&values)[7],
                                             std::int64_t seconds) {
  const auto instant = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&instant, &local);
  unsigned char time[7];
  PackTime(local, time);
  return Record(data_id, values, time);
}
