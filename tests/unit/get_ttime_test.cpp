#include <gtest/gtest.h>

#include <array>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <cstring>

#include "ttime.h"

namespace {

std::array<unsigned char, 7> Bytes(const TTime& time) {
  std::array<unsigned char, 7> bytes{};
  std::memcpy(bytes.data(), &time, bytes.size());
  return bytes;
}

TEST(GetTTime, PacksYearLittleEndianThenMonthDayHourMinuteSecond) {
  const boost::posix_time::ptime time(boost::gregorian::date(2026, 12, 21),
                                      boost::posix_time::time_duration(7, 52, 11));
  // 2026 is 0x07EA, so its low byte 0xEA comes first; the other five fields take one byte each.
  const std::array<unsigned char, 7> expected{0xEA, 0x07, 12, 21, 7, 52, 11};
  EXPECT_EQ(Bytes(get_ttime(time)), expected);
}

TEST(GetTTime, NotADateTimePacksAsZeros) {
  EXPECT_EQ(Bytes(get_ttime(boost::posix_time::ptime())), (std::array<unsigned char, 7>{}));
}

}  // namespace
