#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host_program/text/local_time.h"

// A loop record as the device lays it out: id, seven float32, 7-byte time.
inline std::string Record(unsigned data_id, const float (&values)[7], std::int64_t time) {
  unsigned char bytes[39] = {};
  std::memcpy(bytes, &data_id, 4);
  std::memcpy(bytes + 4, values, 28);
  const std::string text = loophost::FormatLocal(time, "%Y %m %d %H %M %S");
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::sscanf(text.c_str(), "%u %u %u %u %u %u", &year, &month, &day, &hour, &minute, &second);
  const unsigned char fields[7] = {
      static_cast<unsigned char>(year & 0xff), static_cast<unsigned char>(year >> 8),
      static_cast<unsigned char>(month),       static_cast<unsigned char>(day),
      static_cast<unsigned char>(hour),        static_cast<unsigned char>(minute),
      static_cast<unsigned char>(second)};
  std::memcpy(bytes + 32, fields, 7);
  return std::string(reinterpret_cast<const char*>(bytes), 39);
}
