#include "host_program/text/local_time.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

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

std::string LocalTextFormatter::Text(std::int64_t seconds) {
  const std::int64_t in_hour = ((seconds % 3600) + 3600) % 3600;
  const std::int64_t hour_start = seconds - in_hour;
  if (hour_start != hour_start_) {
    // A UTC hour is a local one where the offset is whole hours and the
    // same at its first and last second; other hours are made in full.
    const long offset = OffsetAt(hour_start);
    if (offset % 3600 != 0 || OffsetAt(hour_start + 3599) != offset) return LocalTextWithOffset(seconds);
    const std::string first = LocalTextWithOffset(hour_start);
    hour_start_ = hour_start;
    date_and_hour_ = first.substr(0, 14);
    offset_ = first.substr(19);
  }
  // By hand: a year's table formats some hundred thousand of these.
  const auto minutes = static_cast<int>(in_hour / 60);
  const auto secs = static_cast<int>(in_hour % 60);
  const char minutes_seconds[] = {static_cast<char>('0' + minutes / 10),
                                  static_cast<char>('0' + minutes % 10), ':',
                                  static_cast<char>('0' + secs / 10), static_cast<char>('0' + secs % 10)};
  std::string text;
  text.reserve(date_and_hour_.size() + sizeof minutes_seconds + offset_.size());
  text.append(date_and_hour_).append(minutes_seconds, sizeof minutes_seconds).append(offset_);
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
