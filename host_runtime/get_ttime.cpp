/*
 * Packs a Boost time into the byte-sized fields of a TTime, dropping fractions of a second.
 */
#include "ttime.h"

TTime get_ttime(boost::posix_time::ptime time) {
  TTime packed{};
  // Not-a-date-time and the infinities have no calendar fields, so they give an all-zero TTime.
  if (time.is_special()) return packed;
  const auto date = time.date();
  const auto of_day = time.time_of_day();
  packed.year = static_cast<std::uint16_t>(date.year());
  packed.month = static_cast<std::uint8_t>(date.month().as_number());
  packed.day = static_cast<std::uint8_t>(date.day().as_number());
  packed.hour = static_cast<std::uint8_t>(of_day.hours());
  packed.minute = static_cast<std::uint8_t>(of_day.minutes());
  packed.second = static_cast<std::uint8_t>(of_day.seconds());
  return packed;
}
