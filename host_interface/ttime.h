#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cstdint>

#include "host_export.h"

// The host's 7-byte packed local time, as records carry it:
//   byte 0-1  year, 16-bit little-endian (native order on every target)
//   byte 2    month 1-12
//   byte 3    day 1-31
//   byte 4    hour 0-23
//   byte 5    minute 0-59
//   byte 6    second 0-59
// A time that is not a date (not-a-date-time, infinities) packs as 7 zero bytes.
struct __attribute__((packed)) TTime {
  std::uint16_t year;
  std::uint8_t month;
  std::uint8_t day;
  std::uint8_t hour;
  std::uint8_t minute;
  std::uint8_t second;
};
static_assert(sizeof(TTime) == 7, "the packed time is 7 bytes");

ORV_HOST_API TTime get_ttime(boost::posix_time::ptime time);
