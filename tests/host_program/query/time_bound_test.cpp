#include <gtest/gtest.h>

#include "host_program/cli/command_line.h"
#include "host_program/query/time_bound.h"

TEST(CommandLine, TakesValuesInBothFormsAndRefusesTheRest) {
  const std::vector<loophost::OptionSpec> specs = {{"db", "FILE", ""}, {"verbose", "", ""}};
  const loophost::ParsedOptions options({"--db=a b.db", "--verbose"}, specs);
  EXPECT_EQ(options.Value("db"), "a b.db");
  EXPECT_TRUE(options.Has("verbose"));
  EXPECT_FALSE(options.Has("help"));
  EXPECT_EQ(loophost::ParsedOptions({"--db", "--verbose"}, specs).Value("db"), "--verbose");

  const std::vector<std::vector<std::string>> refused = {
      {"db"}, {"--db"}, {"--verbose=yes"}, {"--db", "a", "--db", "b"}, {"--other"}, {"--"}};
  for (const auto& args : refused)
    EXPECT_THROW(loophost::ParsedOptions(args, specs), loophost::UsageError)
        << ::testing::PrintToString(args);
  const loophost::ParsedOptions numbers({"--db", "12x"}, specs);
  EXPECT_THROW(numbers.Integer("db", 0, 100), loophost::UsageError);
  EXPECT_EQ(loophost::ParsedOptions({"--db", "-3"}, specs).Integer("db", -5, 5), -3);
  EXPECT_THROW(loophost::ParsedOptions({"--db", "6"}, specs).Integer("db", -5, 5), loophost::UsageError);
}

TEST(TimeBound, TakesDatesAndTimesAndRefusesOtherText) {
  struct Case {
    std::string text;
    bool end;
    std::string bound;  // empty: refused
  };
  const Case cases[] = {
      {"2024-05-01", false, "2024-05-01 00:00:00"},
      {"2024-05-01", true, "2024-05-01 23:59:59"},
      {"2024-05-01 12:30:05", true, "2024-05-01 12:30:05"},
      {"2024-5-01", false, ""},
      {"2024-13-01", false, ""},
      {"2024-05-01 24:00:00", false, ""},
      {"2024-05-01T12:30:05", false, "2024-05-01 12:30:05"},
      {"2024-05-01T12:30", false, "2024-05-01 12:30:00"},
      {"2024-05-01 12:30", true, "2024-05-01 12:30:59"},
      {"2024-05-01T12:30:05X", false, ""},
      {"2024-05-01T12:30:05+25:00", false, ""},
      {"2024-05-01T12:3", false, ""},
      {"2024-05-01X12:30:05", false, ""},
      {"' OR 1=1 --", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.bound.empty()) {
      EXPECT_THROW(loophost::ParseTimeBound("from", c.text, c.end), loophost::UsageError);
    } else {
      EXPECT_EQ(loophost::ParseTimeBound("from", c.text, c.end), c.bound);
    }
  }
}

// Zone suffixes turn into local time; TZ is set for the test, so the
// expected local text is fixed.
TEST(TimeBound, TurnsIso8601ZonesIntoLocalTime) {
  const char* saved = std::getenv("TZ");
  const std::string restore = saved ? saved : "";
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  EXPECT_EQ(loophost::ParseTimeBound("from", "2026-12-21T09:31:00Z", false), "2026-12-21 10:31:00");
  EXPECT_EQ(loophost::ParseTimeBound("from", "2026-07-01T23:30:00-01:30", false),
            "2026-07-02 03:00:00");
  EXPECT_EQ(loophost::ParseTimeBound("to", "2026-12-21T09:31+0100", true), "2026-12-21 09:31:59");
  if (saved) setenv("TZ", restore.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST(TimeBound, RefusesARangeThatEndsBeforeItStarts) {
  EXPECT_THROW(loophost::CheckTimeRange("2026-12-21 09:31:01", "2026-12-21 09:31:00"),
               loophost::UsageError);
  EXPECT_NO_THROW(loophost::CheckTimeRange("2026-12-21 09:31:00", "2026-12-21 09:31:00"));
  EXPECT_NO_THROW(loophost::CheckTimeRange(std::nullopt, "2000-01-01 00:00:00"));
}
