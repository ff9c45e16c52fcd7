#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace loophost {

// A value axis on round numbers: 1, 2, 2.5 or 5 times a power of ten.
struct ValueAxis {
  double low = 0.0;   // the first tick, at or below the smallest value
  double high = 1.0;  // the last tick, at or above the largest
  double step = 1.0;
  int decimals = 0;  // enough to tell the ticks apart
  std::vector<double> ticks;
};

// About `intervals` steps over [min, max]; a flat or empty range is widened.
ValueAxis MakeValueAxis(double min, double max, int intervals);

std::string TickText(double value, int decimals);

struct TimeTick {
  std::int64_t time = 0;
  std::string label;  // the time of day, or the date for steps of days and more
  std::string date;   // the date (or year) where it changes from the tick before, else empty
};

// Ticks at round local times (whole minutes, hours, midnights, first days of
// months) inside [from, to], no more than `most` of them.
std::vector<TimeTick> MakeTimeTicks(std::int64_t from, std::int64_t to, int most);

}  // namespace loophost
