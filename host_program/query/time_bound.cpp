#include "host_program/query/time_bound.h"

#include <cctype>
#include <ctime>

#include "host_program/cli/command_line.h"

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
  if (Matches(zone, "+dd:dd") || Matches(zone, "-dd:dd")) digits.erase(3, 1);
  if (!Matches(digits, "+dddd") && !Matches(digits, "-dddd")) return false;
  const int hours = Number(digits, 1, 2);
  const int minutes = Number(digits, 3, 2);
  if (hours > 23 || minutes > 59) return false;
  seconds = (zone[0] == '-' ? -1L : 1L) * (hours * 3600L + minutes * 60L);
  return true;
}

// The same instant as local time.
std::string ToLocal(const std::string& utc_fields, long offset) {
  std::tm fields{};
  fields.tm_year = Number(utc_fields, 0, 4) - 1900;
  fields.tm_mon = Number(utc_fields, 5, 2) - 1;
  fields.tm_mday = Number(utc_fields, 8, 2);
  fields.tm_hour = Number(utc_fields, 11, 2);
  fields.tm_min = Number(utc_fields, 14, 2);
  fields.tm_sec = Number(utc_fields, 17, 2);
  const std::time_t instant = timegm(&fields) - offset;
  std::tm local{};
  localtime_r(&instant, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

bool ValidFields(const std::string& bound) {
  return Matches(bound, "dddd-dd-dd dd:dd:dd") && Number(bound, 5, 2) >= 1 &&
         Number(bound, 5, 2) <= 12 && Number(bound, 8, 2) >= 1 && Number(bound, 8, 2) <= 31 &&
         Number(bound, 11, 2) <= 23 && Number(bound, 14, 2) <= 59 && Number(bound, 17, 2) <= 59;
}

}  // namespace

std::string ParseTimeBound(const std::string& option, const std::string& text, bool end_of_range) {
  const auto refuse = [&]() {
    return UsageError("option --" + option +
                      " needs \"YYYY-MM-DD\", \"YYYY-MM-DD HH:MM:SS\" or ISO 8601 "
                      "\"YYYY-MM-DDTHH:MM:SS\", not \"" + text + "\"");
  };
  if (Matches(text, "dddd-dd-dd")) {
    const std::string bound = text + (end_of_range ? " 23:59:59" : " 00:00:00");
    if (!ValidFields(bound)) throw refuse();
    return bound;
  }
  if (text.size() < 16 || (text[10] != ' ' && text[10] != 'T')) throw refuse();
  std::string bound = text.substr(0, 10) + ' ' + text.substr(11, 5);
  std::size_t zone_at = 16;
  if (text.size() >= 19 && text[16] == ':') {
    bound += text.substr(16, 3);
    zone_at = 19;
  } else {
    bound += end_of_range ? ":59" : ":00";
  }
  if (!ValidFields(bound)) throw refuse();
  const std::string zone = text.substr(zone_at);
  if (zone.empty()) return bound;
  long offset = 0;
  if (!ZoneOffset(zone, offset)) throw refuse();
  return ToLocal(bound, offset);
}

void CheckTimeRange(const std::optional<std::string>& from, const std::optional<std::string>& to) {
  // Both are "YYYY-MM-DD HH:MM:SS": text order is time order.
  if (from && to && *from > *to)
    throw UsageError("the range ends before it starts: --from " + *from + " is after --to " + *to);
}

}  // namespace loophost
