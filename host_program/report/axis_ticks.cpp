#include "host_program/report/axis_ticks.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "host_program/text/float_text.h"
#include "host_program/text/local_time.h"

namespace loophost {
namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;

// Steps of a fixed length in seconds, then of whole months.
constexpr std::int64_t kSecondSteps[] = {1,          2,          5,          10,        15,
                                         30,         kMinute,    2 * kMinute, 5 * kMinute,
                                         10 * kMinute, 15 * kMinute, 30 * kMinute, kHour,
                                         2 * kHour,  3 * kHour,  6 * kHour,  12 * kHour,
                                         kDay,       2 * kDay,   7 * kDay};
constexpr int kMonthSteps[] = {1, 2, 3, 6, 12, 24, 60, 120};

std::tm LocalFields(std::int64_t seconds) {
  const auto instant = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&instant, &local);
  return local;
}

// A tick's local clock fields: a date and, for steps within a day, the
// seconds since its midnight (kept apart, so no clock change shifts them).
struct LocalTick {
  std::tm date{};
  std::int64_t of_day = 0;

  std::int64_t Seconds() const {
    std::tm fields = date;
    fields.tm_mday += static_cast<int>(of_day / kDay);
    fields.tm_hour = static_cast<int>(of_day % kDay / kHour);
    fields.tm_min = static_cast<int>(of_day % kHour / kMinute);
    fields.tm_sec = static_cast<int>(of_day % kMinute);
    return LocalInstant(fields);
  }
};

// The first tick at or after `from`: local clock fields rounded up to the step.
LocalTick FirstTick(std::int64_t from, std::int64_t step_seconds, int step_months) {
  LocalTick tick;
  std::tm local = LocalFields(from);
  const bool midnight = local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0;
  tick.date = std::tm{};
  tick.date.tm_year = local.tm_year;
  tick.date.tm_mon = local.tm_mon;
  tick.date.tm_mday = local.tm_mday;
  if (step_months > 0) {
    // Counts months since 1900, so that rounding crosses years. With a step of 3, 15 May 2024 is
    // 124 * 12 + 4 = 1492, rounded up to 1494: year 124, month 6, so 1 July 2024.
    const int month = local.tm_year * 12 + local.tm_mon;
    const bool on_start = local.tm_mday == 1 && midnight && month % step_months == 0;
    const int first = on_start ? month : (month / step_months + 1) * step_months;
    tick.date.tm_year = first / 12;
    tick.date.tm_mon = first % 12;
    tick.date.tm_mday = 1;
  } else if (step_seconds >= kDay) {
    // Past midnight, the first whole day is tomorrow; the day may run over the month's end, so the
    // weekday and day below come from the normalised date.
    if (!midnight) tick.date.tm_mday += 1;
    const std::tm normal = LocalFields(tick.Seconds());  // with its weekday
    // A Wednesday (3) moves on (8 - 3) % 7 = 5 days; a Monday (1) stays.
    if (step_seconds == 7 * kDay) tick.date.tm_mday += (8 - normal.tm_wday) % 7;  // Mondays
    if (step_seconds == 2 * kDay) tick.date.tm_mday += (normal.tm_mday - 1) % 2;  // odd days
  } else {
    const std::int64_t of_day = local.tm_hour * kHour + local.tm_min * kMinute + local.tm_sec;
    // Rounds up to a multiple of the step: 10:07 with 15 minutes is (36420 + 899) / 900 = 41
    // steps, so 10:15.
    tick.of_day = (of_day + step_seconds - 1) / step_seconds * step_seconds;
  }
  return tick;
}

void Advance(LocalTick& tick, std::int64_t step_seconds, int step_months) {
  // The date is the 1st here, so a shorter month can't push the tick into the one after.
  if (step_months > 0) tick.date.tm_mon += step_months;
  else if (step_seconds >= kDay) tick.date.tm_mday += static_cast<int>(step_seconds / kDay);
  else tick.of_day += step_seconds;
}

}  // namespace

ValueAxis MakeValueAxis(double min, double max, int intervals) {
  // NaN bounds, as from a series without values, end up here too.
  if (!std::isfinite(min) || !std::isfinite(max) || min > max) {
    min = 0.0;
    max = 1.0;
  }
  if (min == max) {
    // A flat range needs some height or the step would be zero: 50 becomes 45 to 55, and 0 becomes
    // -1 to 1.
    const double pad = min == 0.0 ? 1.0 : std::fabs(min) * 0.1;
    min -= pad;
    max += pad;
  }
  // Rounds the raw step up to a round one. For 0 to 14 in 6 intervals, raw is 2.33, the magnitude
  // 1 and the factor 2.5, which gives ticks from 0 to 15.
  const double raw = (max - min) / intervals;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double normal = raw / magnitude;
  const double factor = normal <= 1.0 ? 1.0 : normal <= 2.0 ? 2.0 : normal <= 2.5 ? 2.5 : normal <= 5.0 ? 5.0 : 10.0;
  ValueAxis axis;
  axis.step = factor * magnitude;
  axis.low = std::floor(min / axis.step) * axis.step;
  axis.high = std::ceil(max / axis.step) * axis.step;
  // A step of 0.2 needs one decimal, and 2.5 one more than its magnitude tells. The 1e-9 keeps a
  // logarithm just under a whole number from adding a decimal.
  axis.decimals = std::max(0, static_cast<int>(-std::floor(std::log10(axis.step) + 1e-9)) +
                                  (factor == 2.5 ? 1 : 0));
  const long count = std::lround((axis.high - axis.low) / axis.step);
  for (long i = 0; i <= count; ++i) {
    // Multiplied from the index rather than summed up, so rounding errors don't pile up along the
    // axis.
    const double tick = axis.low + static_cast<double>(i) * axis.step;
    axis.ticks.push_back(std::fabs(tick) < axis.step * 1e-6 ? 0.0 : tick);  // no "-0"
  }
  return axis;
}

std::string TickText(double value, int decimals) { return FixedText(value, decimals); }

std::vector<TimeTick> MakeTimeTicks(std::int64_t from, std::int64_t to, int most) {
  const std::int64_t span = to > from ? to - from : 1;
  std::int64_t step_seconds = 0;
  int step_months = 0;
  for (const std::int64_t step : kSecondSteps) {
    if (span / step < most) {
      step_seconds = step;
      break;
    }
  }
  if (step_seconds == 0) {
    for (const int months : kMonthSteps) {
      step_months = months;
      if (span / (std::int64_t{months} * 30 * kDay) < most) break;
    }
  }
  const char* format = step_months > 0 ? "%Y-%m" : step_seconds >= kDay ? "%m-%d"
                       : step_seconds < kMinute ? "%H:%M:%S" : "%H:%M";
  const char* date_format = step_months > 0 ? "" : step_seconds >= kDay ? "%Y" : "%Y-%m-%d";
  std::vector<TimeTick> ticks;
  std::string previous_date;
  for (LocalTick tick = FirstTick(from, step_seconds, step_months);;
       Advance(tick, step_seconds, step_months)) {
    const std::int64_t at = tick.Seconds();
    if (at > to || static_cast<int>(ticks.size()) >= most) break;
    if (at < from) continue;
    TimeTick entry{at, FormatLocal(at, format), FormatLocal(at, date_format)};
    if (entry.date == previous_date) entry.date.clear();
    else previous_date = entry.date;
    ticks.push_back(std::move(entry));
  }
  return ticks;
}

}  // namespace loophost
