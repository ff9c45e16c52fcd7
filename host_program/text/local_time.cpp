#include "host_program/text/local_time.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>

namespace loophost {
namespace {

constexpr std::int64_t kDay = 86400;

bool Digits(const std::string& text, std::size_t at, std::size_t count) {
  for (std::size_t i = at; i < at + count; ++i)
    if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) return false;
  return true;
}

// mktime reads the zone anew on every call (with TZ unset, it rewrites its
// copy of the zone's name each time) under a lock of the C library's own,
// which the thread sanitizer cannot see: this one keeps those calls apart
// from each other and from the offset lookups here.
std::mutex zone_mutex;

int Field(const std::string& text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

long OffsetAt(std::int64_t seconds) {
  const auto instant = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&instant, &local);
  return local.tm_gmtoff;
}

// Every offset a zone has within a day of the fields is a candidate; those
// the zone really has at the instant they make are the time's meanings.
LocalCandidates CandidatesAt(std::int64_t as_utc) {
  const std::lock_guard<std::mutex> lock(zone_mutex);
  const long before = OffsetAt(as_utc - kDay);
  const long after = OffsetAt(as_utc + kDay);
  long offsets[3] = {before, OffsetAt(as_utc), after};
  LocalCandidates candidates;
  int found = 0;
  for (int i = 0; i < 3; ++i) {
    if ((i > 0 && offsets[i] == offsets[0]) || (i == 2 && offsets[2] == offsets[1])) continue;
    const std::int64_t instant = as_utc - offsets[i];
    if (OffsetAt(instant) != offsets[i]) continue;
    if (found == 0 || instant < candidates.earliest) {
      candidates.earliest = instant;
      candidates.earliest_offset = offsets[i];
    }
    if (found == 0 || instant > candidates.latest) {
      candidates.latest = instant;
      candidates.latest_offset = offsets[i];
    }
    ++found;
  }
  if (found == 1) return candidates;
  if (found > 1) {
    candidates.fold = LocalFold::kAmbiguous;
    return candidates;
  }
  // Skipped: the larger offset makes the earlier instant.
  candidates.fold = LocalFold::kSkipped;
  const bool forward = after > before;
  candidates.earliest_offset = forward ? after : before;
  candidates.latest_offset = forward ? before : after;
  candidates.earliest = as_utc - candidates.earliest_offset;
  candidates.latest = as_utc - candidates.latest_offset;
  return candidates;
}

}  // namespace

std::optional<std::int64_t> ClockFieldsAsUtc(const std::string& text) {
  if (text.size() != 19 || !Digits(text, 0, 4) || text[4] != '-' || !Digits(text, 5, 2) || text[7] != '-' ||
      !Digits(text, 8, 2) || text[10] != ' ' || !Digits(text, 11, 2) || text[13] != ':' ||
      !Digits(text, 14, 2) || text[16] != ':' || !Digits(text, 17, 2))
    return std::nullopt;
  std::tm fields{};
  fields.tm_year = Field(text, 0, 4) - 1900;
  fields.tm_mon = Field(text, 5, 2) - 1;
  fields.tm_mday = Field(text, 8, 2);
  fields.tm_hour = Field(text, 11, 2);
  fields.tm_min = Field(text, 14, 2);
  fields.tm_sec = Field(text, 17, 2);
  const std::tm given = fields;
  const std::time_t seconds = timegm(&fields);
  if (fields.tm_year != given.tm_year || fields.tm_mon != given.tm_mon || fields.tm_mday != given.tm_mday ||
      fields.tm_hour != given.tm_hour || fields.tm_min != given.tm_min || fields.tm_sec != given.tm_sec)
    return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

std::optional<std::string> FoldNote(LocalFold fold) {
  switch (fold) {
    case LocalFold::kAmbiguous: return std::string("ambiguous");
    case LocalFold::kSkipped: return std::string("skipped");
    case LocalFold::kUnique: break;
  }
  return std::nullopt;
}

std::int64_t LocalCandidates::Nearest(std::optional<std::int64_t> near, long* offset) const {
  const bool latest_nearer = near && std::llabs(latest - *near) < std::llabs(earliest - *near);
  if (offset) *offset = latest_nearer ? latest_offset : earliest_offset;
  return latest_nearer ? latest : earliest;
}

std::optional<LocalCandidates> LocalClock::Candidates(const std::string& text) {
  const std::optional<std::int64_t> as_utc = ClockFieldsAsUtc(text);
  if (!as_utc) return std::nullopt;
  if (text.compare(0, 13, hour_key_) == 0) {
    LocalCandidates unique;
    unique.earliest = unique.latest = *as_utc - hour_offset_;
    unique.earliest_offset = unique.latest_offset = hour_offset_;
    return unique;
  }
  const LocalCandidates candidates = CandidatesAt(*as_utc);
  // An hour whose first and last second have the same single offset has
  // no change within it.
  const std::int64_t hour_start = *as_utc - *as_utc % 3600;
  const LocalCandidates first = CandidatesAt(hour_start);
  const LocalCandidates last = CandidatesAt(hour_start + 3599);
  if (first.fold == LocalFold::kUnique && last.fold == LocalFold::kUnique &&
      first.earliest_offset == last.earliest_offset) {
    hour_key_ = text.substr(0, 13);
    hour_offset_ = first.earliest_offset;
  }
  return candidates;
}

std::optional<std::int64_t> LocalClock::Seconds(const std::string& text) {
  const std::optional<LocalCandidates> candidates = Candidates(text);
  if (!candidates) return std::nullopt;
  return candidates->earliest;
}

std::string OffsetText(long seconds_east) {
  const long magnitude = seconds_east < 0 ? -seconds_east : seconds_east;
  char text[16];
  std::snprintf(text, sizeof text, "%c%02ld:%02ld", seconds_east < 0 ? '-' : '+', magnitude / 3600 % 100,
                magnitude % 3600 / 60);
  return text;
}

std::string LocalTextWithOffset(std::int64_t seconds) {
  const auto instant = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&instant, &local);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, length) + OffsetText(local.tm_gmtoff);
}

namespace {

std::int64_t FloorDivide(std::int64_t value, std::int64_t by) {
  const std::int64_t quotient = value / by;
  return quotient * by > value ? quotient - 1 : quotient;
}

// `value` as `digits` decimal digits at `at`; returns the end.
char* PutDigits(char* at, std::int64_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
  return at + digits;
}

// Year, month and day of a day count (days since 1970-01-01), after
// H. Hinnant's civil_from_days; none outside the years strftime writes in
// four digits.
std::optional<std::array<std::int64_t, 3>> CivilDate(std::int64_t day_count) {
  const std::int64_t days = day_count + 719468;
  const std::int64_t era = FloorDivide(days, 146097);
  const std::int64_t of_era = days - era * 146097;
  const std::int64_t year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
  const std::int64_t day_of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 1000 || year > 9999) return std::nullopt;
  return std::array<std::int64_t, 3>{year, month, day};
}

}  // namespace

std::string LocalTextFormatter::Text(std::int64_t seconds) {
  const std::int64_t day_start = FloorDivide(seconds, kDay) * kDay;
  if (day_start != day_start_) {
    // Zones change their offset at most once a day: the same offset at a
    // day's first and last second is its offset all day.
    const long offset = OffsetAt(day_start);
    if (OffsetAt(day_start + kDay - 1) != offset) return LocalTextWithOffset(seconds);
    day_start_ = day_start;
    offset_seconds_ = offset;
    offset_ = OffsetText(offset);
  }
  const std::int64_t local = seconds + offset_seconds_;
  const std::int64_t local_day = FloorDivide(local, kDay);
  const std::int64_t in_day = local - local_day * kDay;
  if (date_[0] == '\0' || local_day != local_day_) {
    const std::optional<std::array<std::int64_t, 3>> date = CivilDate(local_day);
    if (!date) return LocalTextWithOffset(seconds);
    char* at = PutDigits(date_, (*date)[0], 4);
    *at++ = '-';
    at = PutDigits(at, (*date)[1], 2);
    *at++ = '-';
    at = PutDigits(at, (*date)[2], 2);
    *at = ' ';
    local_day_ = local_day;
  }
  char fields[19];  // "YYYY-MM-DD HH:MM:SS"
  std::memcpy(fields, date_, sizeof date_);
  char* at = PutDigits(fields + sizeof date_, in_day / 3600, 2);
  *at++ = ':';
  at = PutDigits(at, in_day / 60 % 60, 2);
  *at++ = ':';
  PutDigits(at, in_day % 60, 2);
  std::string text;
  text.reserve(sizeof fields + offset_.size());
  text.append(fields, sizeof fields).append(offset_);
  return text;
}

std::int64_t LocalInstant(std::tm fields) {
  fields.tm_isdst = -1;
  const std::lock_guard<std::mutex> lock(zone_mutex);
  return static_cast<std::int64_t>(std::mktime(&fields));
}

std::string FormatLocal(std::int64_t seconds, const char* format) {
  const auto instant = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&instant, &local);
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

}  // namespace loophost
