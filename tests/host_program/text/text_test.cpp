#include <gtest/gtest.h>

#include <cmath>

#include "host_program/text/csv_row.h"
#include "host_program/text/local_time.h"
#include "time_zone.h"

TEST(CsvRow, QuotesOnlyFieldsThatNeedIt) {
  EXPECT_EQ(loophost::CsvRow({"a", "", "b c"}), "a,,b c");
  // A comma, a quote or a newline each force quoting, and a quote inside is doubled; the space in
  // "b c" and the empty field above do not.
  EXPECT_EQ(loophost::CsvRow({"x,y", "say \"hi\"", "two\nlines"}),
            "\"x,y\",\"say \"\"hi\"\"\",\"two\nlines\"");
}

// Berlin's clock goes forward at 02:00 on 2026-03-29 (02:00 to 02:59 never
// shown) and back at 03:00 on 2026-10-25 (02:00 to 02:59 shown twice).
TEST(LocalTime, TellsWhereTheClockRepeatsOrSkipsALocalTime) {
  const TimeZoneScope zone("Europe/Berlin");
  struct Case {
    std::string text;
    loophost::LocalFold fold;
    std::int64_t earliest;
    std::int64_t latest;
    std::string earliest_text;  // the earliest instant shown again
  };
  const std::int64_t spring = 1774746000;  // 2026-03-29 01:00:00Z, the change
  const std::int64_t autumn = 1792890000;  // 2026-10-25 01:00:00Z
  const Case cases[] = {
      {"2026-03-29 01:59:59", loophost::LocalFold::kUnique, spring - 1, spring - 1,
       "2026-03-29 01:59:59+01:00"},
      {"2026-03-29 02:00:00", loophost::LocalFold::kSkipped, spring - 3600, spring,
       "2026-03-29 01:00:00+01:00"},
      {"2026-03-29 02:59:59", loophost::LocalFold::kSkipped, spring - 1, spring + 3599,
       "2026-03-29 01:59:59+01:00"},
      {"2026-03-29 03:00:00", loophost::LocalFold::kUnique, spring, spring, "2026-03-29 03:00:00+02:00"},
      {"2026-10-25 01:59:59", loophost::LocalFold::kUnique, autumn - 3601, autumn - 3601,
       "2026-10-25 01:59:59+02:00"},
      {"2026-10-25 02:00:00", loophost::LocalFold::kAmbiguous, autumn - 3600, autumn,
       "2026-10-25 02:00:00+02:00"},
      {"2026-10-25 02:59:59", loophost::LocalFold::kAmbiguous, autumn - 1, autumn + 3599,
       "2026-10-25 02:59:59+02:00"},
      {"2026-10-25 03:00:00", loophost::LocalFold::kUnique, autumn + 3600, autumn + 3600,
       "2026-10-25 03:00:00+01:00"},
  };
  loophost::LocalClock clock;
  for (int pass = 0; pass < 2; ++pass) {  // the second from the clock's cache where it has one
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      const std::optional<loophost::LocalCandidates> candidates = clock.Candidates(c.text);
      ASSERT_TRUE(candidates);
      EXPECT_EQ(candidates->fold, c.fold);
      EXPECT_EQ(candidates->earliest, c.earliest);
      EXPECT_EQ(candidates->latest, c.latest);
      EXPECT_EQ(loophost::LocalTextWithOffset(candidates->earliest), c.earliest_text);
      EXPECT_EQ(candidates->Nearest(c.latest + 10), c.latest);
      EXPECT_EQ(candidates->Nearest(std::nullopt), c.earliest);
    }
  }
  for (const char* refused :
       {"2026-02-29 12:00:00", "2026-12-21T09:31:00", "2026-12-21 09:31", "2026-12-21 24:00:00"})
    EXPECT_FALSE(clock.Candidates(refused)) << refused;
}

TEST(LocalTime, ShowsOffsetsEastAndWestOfUtc) {
  EXPECT_EQ(loophost::OffsetText(3600), "+01:00");
  // The sign covers hours and minutes together: -12600 s is three and a half hours west, not
  // -04:30.
  EXPECT_EQ(loophost::OffsetText(-(3 * 3600 + 1800)), "-03:30");
  EXPECT_EQ(loophost::OffsetText(0), "+00:00");
  const TimeZoneScope zone("America/New_York");
  // The instant is 01:00Z on the 25th, so at -04:00 the date falls back to the 24th. The December
  // one has the winter offset, -05:00.
  EXPECT_EQ(loophost::LocalTextWithOffset(1792890000), "2026-10-24 21:00:00-04:00");
  EXPECT_EQ(loophost::LocalTextWithOffset(1797841860), "2026-12-21 03:31:00-05:00");
}

// The formatter's cached days give the texts LocalTextWithOffset makes:
// across both of Berlin's changes, in zones with half-hour and 45-minute
// offsets and a half-hour change, over a year in steps that land on
// every hour and second, back and forth, and before 1970.
TEST(LocalTime, TheFormattersCachedTextsAreTheFullOnes) {
  for (const char* name : {"Europe/Berlin", "Asia/Kolkata", "America/St_Johns", "Asia/Kathmandu",
                           "Australia/Lord_Howe", "UTC"}) {
    SCOPED_TRACE(name);
    const TimeZoneScope zone(name);
    loophost::LocalTextFormatter formatter;
    for (const std::int64_t change : {std::int64_t{1774746000}, std::int64_t{1792890000}})
      for (std::int64_t at = change - 7200; at <= change + 7200; at += 97)
        ASSERT_EQ(formatter.Text(at), loophost::LocalTextWithOffset(at)) << at;
    for (std::int64_t at = 1767225600; at < 1767225600 + 366 * 86400; at += 3593)
      ASSERT_EQ(formatter.Text(at), loophost::LocalTextWithOffset(at)) << at;
    for (const std::int64_t at : {std::int64_t{1790000000}, std::int64_t{1700000000}, std::int64_t{-86401},
                                  std::int64_t{-1}, std::int64_t{0}, std::int64_t{951782400}})
      ASSERT_EQ(formatter.Text(at), loophost::LocalTextWithOffset(at)) << at;
  }
}
