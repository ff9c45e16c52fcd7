#include "host_program/text/local_time.h"

#include <cctype>
#include <ctime>

namespace loophost {
namespace {

bool Digits(const std::string& text, std::size_t at, std::size_t count) {
  for (std::size_t i = at; i < at + count; ++i)
    if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) return false;
  return true;
}

int Field(const std::string& text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

}  // namespace

std::optional<std::int64_t> LocalClock::Seconds(const std::string& text) {
  if (text.size() != 19 || !Digits(text, 0, 4) || text[4] != '-' || !Digits(text, 5, 2) ||
      text[7] != '-' || !Digits(text, 8, 2) || text[10] != ' ' || !Digits(text, 11, 2) ||
      text[13] != ':' || !Digits(text, 14, 2) || text[16] != ':' || !Digits(text, 17, 2))
    return std::nullopt;
  if (text.compare(0, 13, hour_key_) != 0) {
    std::tm fields{};
    fields.tm_year = Field(text, 0, 4) - 1900;
    fields.tm_mon = Field(text, 5, 2) - 1;
    fields.tm_mday = Field(text, 8, 2);
    fields.tm_hour = Field(text, 11, 2);
    fields.tm_isdst = -1;
    const std::time_t start = std::mktime(&fields);
    if (start == static_cast<std::time_t>(-1)) return std::nullopt;
    hour_key_ = text.substr(0, 13);
    hour_start_ = start;
  }
  return hour_start_ + Field(text, 14, 2) * 60 + Field(text, 17, 2);
}

std::string FormatLocal(std::int64_t seconds, const char* format) {
  const auto instant = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&instant, &local);
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

std::string LocalTimeNow() { return FormatLocal(std::time(nullptr), "%Y-%m-%d %H:%M:%S"); }

}  // namespace loophost
