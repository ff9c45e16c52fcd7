/*
 * Completes a bare date to a full time, checks its form and then its field ranges, and returns it
 * as text. The fields have fixed widths and run from year to second, so comparing two bounds as
 * text also orders them in time.
 */
#include "time_bound.h"

#include <cctype>

#include "command_line.h"

namespace loophost {
namespace {

// Digits where the pattern has 'd', the pattern's own character elsewhere.
bool Matches(const std::string& text, const std::string& pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

// The caller has matched the digit pattern first, so stoi meets nothing but digits here.
int Number(const std::string& text, std::size_t at, std::size_t length) {
  return std::stoi(text.substr(at, length));
}

}  // namespace

std::string ParseTimeBound(const std::string& option, const std::string& text, bool end_of_range) {
  std::string bound = text;
  // With end_of_range, "2024-05-01" becomes "2024-05-01 23:59:59", so the whole last day is
  // included.
  if (Matches(text, "dddd-dd-dd")) bound += end_of_range ? " 23:59:59" : " 00:00:00";
  const bool valid = Matches(bound, "dddd-dd-dd dd:dd:dd") && Number(bound, 5, 2) >= 1 &&
                     Number(bound, 5, 2) <= 12 && Number(bound, 8, 2) >= 1 &&
                     Number(bound, 8, 2) <= 31 && Number(bound, 11, 2) <= 23 &&
                     Number(bound, 14, 2) <= 59 && Number(bound, 17, 2) <= 59;
  if (!valid)
    throw UsageError("option --" + option + " needs \"YYYY-MM-DD\" or \"YYYY-MM-DD HH:MM:SS\", not \"" +
                     text + "\"");
  return bound;
}

}  // namespace loophost
