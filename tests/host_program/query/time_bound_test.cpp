#include "host_program/query/time_bound.h"

#include <gtest/gtest.h>

#include <ctime>

#include "host_program/cli/command_line.h"
#include "time_zone.h"

TEST(CommandLine, TakesValuesInBothFormsAndRefusesTheRest) {
  // The second field names an option's value; where it is empty, the option is a flag and takes
  // none.
  const std::vector<loophost::OptionSpec> specs = {{"db", "FILE", ""}, {"verbose", "", ""}};
  const loophost::ParsedOptions options({"--db=a b.db", "--verbose"}, specs);
  EXPECT_EQ(options.Value("db"), "a b.db");
  EXPECT_TRUE(options.Has("verbose"));
  EXPECT_FALSE(options.Has("help"));
  // An option that needs a value takes the next argument as it stands, even one that looks like an
  // option.
  EXPECT_EQ(loophost::ParsedOptions({"--db", "--verbose"}, specs).Value("db"), "--verbose");

  // In order: a bare word, a missing value, a value for a flag, a repeated option, an unknown
  // option and a lone "--".
  const std::vector<std::vector<std::string>> refused = {
      {"db"}, {"--db"}, {"--verbose=yes"}, {"--db", "a", "--db", "b"}, {"--other"}, {"--"}};
  for (const auto& args : refused)
    EXPECT_THROW(loophost::ParsedOptions(args, specs), loophost::UsageError)
        << ::testing::PrintToString(args);
  // Any text is accepted as a value while parsing; it is refused only when Integer asks for a
  // number, and digits followed by other characters do not count as one.
  const loophost::ParsedOptions numbers({"--db", "12x"}, specs);
  EXPECT_THROW(numbers.Integer("db", 0, 100), loophost::UsageError);
  EXPECT_EQ(loophost::ParsedOptions({"--db", "-3"}, specs).Integer("db", -5, 5), -3);
  EXPECT_THROW(loophost::ParsedOptions({"--db", "6"}, specs).Integer("db", -5, 5), loophost::UsageError);
}

// A local "YYYY-MM-DD HH:MM:SS" of Berlin as the instant it names there
// (the zone is set by each test).
std::int64_t Berlin(const std::string& text, long offset_hours) {
  std::tm fields{};
  strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &fields);
  // timegm reads the fields as UTC, and taking off the offset gives the real instant: 10:31 with
  // offset 1 becomes 09:31 UTC.
  return static_cast<std::int64_t>(timegm(&fields)) - offset_hours * 3600;
}

TEST(TimeBound, TakesDatesAndTimesAndRefusesOtherText) {
  const TimeZoneScope zone("Europe/Berlin");
  struct Case {
    std::string text;
    bool end;
    std::string bound;  // in Berlin's winter time; empty: refused
  };
  // Parts left out are filled in according to the side of the range: a bare date means 00:00:00 as
  // a start and 23:59:59 as an end, and 12:30 as an end means 12:30:59. Parts that are given stay
  // as they are.
  const Case cases[] = {
      {"2024-01-01", false, "2024-01-01 00:00:00"},
      {"2024-01-01", true, "2024-01-01 23:59:59"},
      {"2024-01-01 12:30:05", true, "2024-01-01 12:30:05"},
      {"2024-1-01", false, ""},
      {"2024-13-01", false, ""},
      {"2024-02-30", false, ""},
      {"2024-01-01 24:00:00", false, ""},
      {"2024-01-01T12:30:05", false, "2024-01-01 12:30:05"},
      {"2024-01-01T12:30", false, "2024-01-01 12:30:00"},
      {"2024-01-01 12:30", true, "2024-01-01 12:30:59"},
      {"2024-01-01T12:30:05X", false, ""},
      {"2024-01-01T12:30:05+25:00", false, ""},
      {"2024-01-01T12:3", false, ""},
      {"2024-01-01X12:30:05", false, ""},
      {"' OR 1=1 --", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.bound.empty()) {
      EXPECT_THROW(loophost::ParseTimeBound("from", c.text, c.end), loophost::UsageError);
    } else {
      // The offset is 1 because each accepted date is in January, when Berlin is on winter time.
      EXPECT_EQ(loophost::ParseTimeBound("from", c.text, c.end), Berlin(c.bound, 1));
    }
  }
}

// A time with a zone names its instant whatever the reader's zone; one
// without is the reader's local time, and where Berlin's clock passes it
// twice or never, a range's start takes the earliest meaning and its end
// the latest, so the range holds all of it.
TEST(TimeBound, TakesOffsetsAsGivenAndLocalTimesInTheReadersZone) {
  struct Case {
    const char* zone;
    std::string text;
    bool end;
    std::int64_t instant;
  };
  // The clock shows 02:30 twice that night, first in summer time at 00:30 UTC and then in winter
  // time at 01:30 UTC. The end of a range takes the second, 3600 seconds later.
  const std::int64_t autumn_0230_summer = Berlin("2026-10-25 02:30:00", 2);
  // The clock jumps from 02:00 to 03:00 that night, so 02:30 does not occur. Read with the winter
  // offset it is 01:30 UTC, with the summer offset 00:30 UTC; a start takes the earlier one.
  const std::int64_t spring_0230_as_winter = Berlin("2026-03-29 02:30:00", 1);
  const Case cases[] = {
      {"Europe/Berlin", "2026-12-21T09:31:00Z", false, Berlin("2026-12-21 10:31:00", 1)},
      {"America/New_York", "2026-12-21T09:31:00Z", false, Berlin("2026-12-21 10:31:00", 1)},
      {"Europe/Berlin", "2026-07-01T23:30:00-01:30", false, Berlin("2026-07-02 03:00:00", 2)},
      {"Europe/Berlin", "2026-12-21T09:31+0100", true, Berlin("2026-12-21 09:31:59", 1)},
      {"America/New_York", "2026-12-21 04:31:00", false, Berlin("2026-12-21 10:31:00", 1)},
      {"Europe/Berlin", "2026-07-01 12:00:00", false, Berlin("2026-07-01 12:00:00", 2)},
      {"Europe/Berlin", "2026-10-25 02:30:00", false, autumn_0230_summer},
      {"Europe/Berlin", "2026-10-25 02:30:00", true, autumn_0230_summer + 3600},
      {"Europe/Berlin", "2026-03-29 02:30:00", false, spring_0230_as_winter - 3600},
      {"Europe/Berlin", "2026-03-29 02:30:00", true, spring_0230_as_winter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.text);
    // The zone has to be set before the text is parsed, and it lasts for this case only.
    const TimeZoneScope zone(c.zone);
    EXPECT_EQ(loophost::ParseTimeBound("from", c.text, c.end), c.instant);
  }
}

// A day the calendar does not have is refused whether the time carries a
// zone or not, never rolled over into the next month; the day before it,
// and a leap day, are taken.
TEST(TimeBound, RefusesADayTheCalendarDoesNotHaveWithOrWithoutAZone) {
  const TimeZoneScope zone("Europe/Berlin");
  const char* const refused[] = {
      "2026-02-30 10:00",     "2026-02-30 10:00+01:00",    "2026-02-30T10:00:00Z",   "2026-02-29T10:00-0500",
      "2026-04-31",           "2026-04-31 23:59:59+00:00", "2026-01-01 24:00+01:00", "2026-01-01 23:60Z",
      "2026-01-01 23:59:60Z", "2026-00-10T10:00Z",         "2026-13-10T10:00Z",      "2026-01-00T10:00Z"};
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    for (const bool end : {false, true}) {
      try {
        loophost::ParseTimeBound("from", text, end);
        ADD_FAILURE() << "taken";
      } catch (const loophost::UsageError& error) {
        EXPECT_EQ(error.what(),
                  "option --from: \"" + std::string(text) + "\" names a day or time that does not exist");
      }
    }
  }
  EXPECT_EQ(loophost::ParseTimeBound("to", "2026-02-28 10:00+01:00", false),
            Berlin("2026-02-28 10:00:00", 1));
  EXPECT_EQ(loophost::ParseTimeBound("to", "2028-02-29T10:00:00Z", false), Berlin("2028-02-29 11:00:00", 1));
  EXPECT_EQ(loophost::ParseTimeBound("to", "2028-02-29", true), Berlin("2028-02-29 23:59:59", 1));
}

TEST(TimeBound, RefusesARangeThatEndsBeforeItStarts) {
  const TimeZoneScope zone("Europe/Berlin");
  try {
    loophost::CheckTimeRange(Berlin("2026-12-21 09:31:01", 1), Berlin("2026-12-21 09:31:00", 1));
    // Reached only if nothing was thrown, since otherwise the test would pass without having
    // checked the message.
    ADD_FAILURE() << "a reversed range taken";
  } catch (const loophost::UsageError& error) {
    // The two bounds are one second apart, and the message shows them in the reader's zone
    // together with its offset.
    EXPECT_STREQ(error.what(),
                 "the range ends before it starts: --from 2026-12-21 09:31:01+01:00 is after "
                 "--to 2026-12-21 09:31:00+01:00");
  }
  // A range of a single instant is valid.
  EXPECT_NO_THROW(loophost::CheckTimeRange(100, 100));
  // With no start given there is nothing to compare the end with, not even when it is 0.
  EXPECT_NO_THROW(loophost::CheckTimeRange(std::nullopt, 0));
}
