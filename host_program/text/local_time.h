#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace loophost {

// How a local clock time of the host's zone names an instant: once, twice
// (the hour repeated when the clock goes back) or never (the hour skipped
// when it goes forward).
enum class LocalFold { kUnique, kAmbiguous, kSkipped };

// The note an entry carries for a local time that is not unique:
// "ambiguous" or "skipped"; nothing for a unique one.
std::optional<std::string> FoldNote(LocalFold fold);

// The instants a local time can mean. For a skipped time both are what
// the offsets before and after the change would make of it.
struct LocalCandidates {
  LocalFold fold = LocalFold::kUnique;
  std::int64_t earliest = 0;
  std::int64_t latest = 0;   // equal to earliest when unique
  long earliest_offset = 0;  // seconds east of UTC
  long latest_offset = 0;

  // The candidate nearest `near`, the earliest without it; with its offset.
  std::int64_t Nearest(std::optional<std::int64_t> near, long* offset = nullptr) const;
};

// The clock fields of a "YYYY-MM-DD HH:MM:SS" text read as if they were
// UTC; nothing for another form, or fields that are no calendar time (a
// 30 February, 24:00:00).
std::optional<std::int64_t> ClockFieldsAsUtc(const std::string& text);

// Reads "YYYY-MM-DD HH:MM:SS" local texts of the host's zone. An hour
// without a clock change is looked up once, so a year of records costs
// a few lookups an hour, not several a record.
class LocalClock {
 public:
  // Nothing for a text of another form or fields that are no calendar time.
  std::optional<LocalCandidates> Candidates(const std::string& local_text);
  // The earliest instant the text can mean.
  std::optional<std::int64_t> Seconds(const std::string& local_text);

 private:
  std::string hour_key_;  // "YYYY-MM-DD HH" of an hour with one offset throughout
  long hour_offset_ = 0;
};

// "+HH:MM" (or "-HH:MM") for an offset east of UTC in seconds.
std::string OffsetText(long seconds_east);

// The local time of an instant with its offset, "YYYY-MM-DD HH:MM:SS+HH:MM",
// as the stores write and the readers show times.
std::string LocalTextWithOffset(std::int64_t seconds);

// The same texts for many instants in a row, as readers show them: the
// offset of a UTC day without a clock change is looked up once, and the
// texts within it are made by arithmetic.
class LocalTextFormatter {
 public:
  std::string Text(std::int64_t seconds);

 private:
  std::int64_t day_start_ = -1;  // of the cached UTC day; -1: none
  long offset_seconds_ = 0;      // the zone's offset all through it
  std::string offset_;           // the same as "+HH:MM"
  std::int64_t local_day_ = 0;   // of the cached date: days since 1970-01-01, local
  char date_[11] = {};           // its "YYYY-MM-DD "; empty: none
};

// The instant of local clock fields, the zone deciding whether summer time
// applies (mktime with tm_isdst -1); -1 when there is none.
std::int64_t LocalInstant(std::tm fields);

// The local time of an instant in strftime's format.
std::string FormatLocal(std::int64_t seconds, const char* format);

}  // namespace loophost
