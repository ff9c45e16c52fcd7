/*
 * Converts a short period text to seconds by reading the last character as the unit and everything
 * before it as decimal digits, so "30d" gives 30 * 86400 = 2592000. Signs, spaces and fractions
 * are refused.
 */
#include "host_program/config/duration_text.h"

#include <cctype>

namespace loophost {
namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kYear = 365 * kDay;
// This is 31536000000 seconds, more than 32 bits hold.
constexpr std::int64_t kLongest = 1000 * kYear;

std::int64_t UnitSeconds(char unit) {
  switch (unit) {
    case 's': return 1;
    case 'm': return 60;
    case 'h': return 3600;
    case 'd': return kDay;
    case 'w': return 7 * kDay;
    case 'y': return kYear;
    default: return 0;
  }
}

}  // namespace

std::optional<std::int64_t> DurationSeconds(const std::string& text) {
  if (text.size() < 2 || text.size() > 16) return std::nullopt;
  const std::int64_t unit = UnitSeconds(text.back());
  if (unit == 0) return std::nullopt;
  std::int64_t number = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) return std::nullopt;
    number = number * 10 + (text[i] - '0');
    if (number > kLongest) return std::nullopt;
  }
  // Dividing the limit tests the product before it is formed: for "y" it leaves 1000, so "1000y"
  // passes and "1001y" does not.
  if (number == 0 || number > kLongest / unit) return std::nullopt;
  return number * unit;
}

}  // namespace loophost
