#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace loophost {

// Turns the store's local "YYYY-MM-DD HH:MM:SS" texts into seconds since
// the epoch. The zone's offset is looked up once per local hour, so a year
// of records costs one lookup an hour, not one a record.
class LocalClock {
 public:
  std::optional<std::int64_t> Seconds(const std::string& local_text);

 private:
  std::string hour_key_;  // "YYYY-MM-DD HH" of the cached hour
  std::int64_t hour_start_ = 0;
};

// The local time now, "YYYY-MM-DD HH:MM:SS", as the stores write it.
std::string LocalTimeNow();

// The local time of an instant in strftime's format.
std::string FormatLocal(std::int64_t seconds, const char* format);

}  // namespace loophost
