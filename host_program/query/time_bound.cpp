#include "host_program/query/time_bound.h"

#include <cctype>

#include "host_program/cli/command_line.h"
#include "host_program/text/local_time.h"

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

// Reads digits only: callers match the pattern first, so std::stoi has no text to fail on.
int Number(const std::string& text, std::size_t at, std::size_t length) {
  return std::stoi(text.substr(at, length));
}

// The zone suffix's offset east of UTC in seconds; false when it is none.
bool ZoneOffset(const std::string& zone, long& seconds) {
  if (zone == "Z") {
    seconds = 0;
    return true;
  }
  std::string digits = zone;
  // Drops the colon, so "+05:30" goes on as "+0530" and both spellings share the code below.
  if (Matches(zone, "+dd:dd") || Matches(zone, "-dd:dd")) digits.erase(3, 1);
  if (!Matches(digits, "+dddd") && !Matches(digits, "-dddd")) return false;
  const int hours = Number(digits, 1, 2);
  const int minutes = Number(digits, 3, 2);
  if (hours > 23 || minutes > 59) return false;
  seconds = (zone[0] == '-' ? -1L : 1L) * (hours * 3600L + minutes * 60L);
  return true;
}

}  // namespace

std::int64_t ParseTimeBound(const std::string& option, const std::string& text, bool end_of_range) {
  const auto refuse = [&]() {
    return UsageError("option --" + option +
                      " needs \"YYYY-MM-DD\", \"YYYY-MM-DD HH:MM:SS\" or ISO 8601 "
                      "\"YYYY-MM-DDTHH:MM:SS\", not \"" +
                      text + "\"");
  };
  std::string bound;
  std::string zone;
  if (Matches(text, "dddd-dd-dd")) {
    bound = text + (end_of_range ? " 23:59:59" : " 00:00:00");
  } else {
    if (text.size() < 16 || (text[10] != ' ' && text[10] != 'T')) throw refuse();
    bound = text.substr(0, 10) + ' ' + text.substr(11, 5);
    std::size_t zone_at = 16;
    if (text.size() >= 19 && text[16] == ':') {
      bound += text.substr(16, 3);
      zone_at = 19;
    } else {
      bound += end_of_range ? ":59" : ":00";
    }
    zone = text.substr(zone_at);
  }
  if (!Matches(bound, "dddd-dd-dd dd:dd:dd")) throw refuse();
  long offset = 0;
  if (!zone.empty() && !ZoneOffset(zone, offset)) throw refuse();
  // Checked before any zone applies, so that a 30 February never rolls into March.
  const std::optional<std::int64_t> as_utc = ClockFieldsAsUtc(bound);
  if (!as_utc)
    throw UsageError("option --" + option + ": \"" + text + "\" names a day or time that does not exist");
  if (!zone.empty()) return *as_utc - offset;
  const LocalCandidates local = *LocalClock().Candidates(bound);  // fields checked above
  return end_of_range ? local.latest : local.earliest;
}

// Equal bounds pass, as a range of one second; a bound left out is not compared.
void CheckTimeRange(const std::optional<std::int64_t>& from, const std::optional<std::int64_t>& to) {
  if (from && to && *from > *to)
    throw UsageError("the range ends before it starts: --from " + LocalTextWithOffset(*from) +
                     " is after --to " + LocalTextWithOffset(*to));
}

}  // namespace loophost
