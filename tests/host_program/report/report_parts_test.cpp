#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_program/report/axis_ticks.h"
#include "host_program/report/chart_svg.h"
#include "host_program/report/report_series.h"
#include "host_program/text/float_text.h"
#include "host_program/text/local_time.h"

namespace {

using loophost::LinePoint;
using Values = std::array<float, loophost::kValueCount>;

Values Flat(float value) {
  Values values;
  values.fill(value);
  return values;
}

// The builder is given 10: steps of 5 s join up, while the 11 s from 110 to 121 are a gap. A line
// also breaks where its own value is missing, without touching the other lines.
TEST(SeriesBuilder, KeepsEveryPointOfASmallHistoryAndBreaksAtGapsAndMissingValues) {
  loophost::SeriesBuilder builder(10);
  const std::int64_t times[] = {100, 105, 110, 121, 126, 131};  // 11 s: a gap before 121
  for (std::size_t i = 0; i < std::size(times); ++i) {
    Values values = Flat(static_cast<float>(i));
    if (i == 4) values[2] = NAN;
    builder.Add(times[i], values);
  }
  const loophost::DeviceSeries series = builder.Finish();
  EXPECT_EQ(series.records, 6u);
  EXPECT_EQ(series.first, 100);
  EXPECT_EQ(series.last, 131);
  ASSERT_EQ(series.gaps.size(), 1u);
  EXPECT_EQ(series.gaps[0].from, 110);
  EXPECT_EQ(series.gaps[0].to, 121);
  // Zero says that no buckets were made: the points are the records themselves.
  EXPECT_EQ(series.bucket_seconds, 0);
  std::vector<bool> starts;
  for (const LinePoint& point : series.lines[0]) starts.push_back(point.starts_segment);
  EXPECT_EQ(starts, (std::vector<bool>{true, false, false, true, false, false}));
  starts.clear();
  for (const LinePoint& point : series.lines[2]) starts.push_back(point.starts_segment);
  // Five points remain, at 100, 105, 110, 121 and 131. The one at 121 starts a segment after the
  // gap and the one at 131 after the missing 126, hence two starts in a row.
  EXPECT_EQ(starts, (std::vector<bool>{true, false, false, true, true}));  // NaN left out
  // The NaN must not spoil the extremes: the smallest value comes from record 0, the largest and
  // last from record 5.
  EXPECT_EQ(series.values[2].min, 0.0f);
  EXPECT_EQ(series.values[2].max, 5.0f);
  EXPECT_EQ(series.values[2].last, 5.0f);
}

// A day at one record per 5 s: far more than a line shows point by point.
TEST(SeriesBuilder, ShowsMinimumAndMaximumPerBucketAboveTheLimitSoSpikesStay) {
  loophost::SeriesBuilder builder(10);
  const std::int64_t start = 1766300000;
  const int records = 17280;
  for (int i = 0; i < records; ++i) {
    const std::int64_t time = start + 5 * i + (i >= 9000 ? 600 : 0);  // a 10-min outage
    Values values = Flat(static_cast<float>(std::sin(i * 0.001)));
    if (i == 4321) values[1] = 99.0f;  // one-record spikes
    if (i == 12345) values[1] = -99.0f;
    if (i == 7000) values[3] = NAN;
    builder.Add(time, values);
  }
  const loophost::DeviceSeries series = builder.Finish();
  EXPECT_EQ(series.records, static_cast<std::size_t>(records));
  ASSERT_GT(series.bucket_seconds, 0);
  ASSERT_EQ(series.gaps.size(), 1u);
  for (unsigned k = 0; k < loophost::kValueCount; ++k) {
    const std::vector<LinePoint>& line = series.lines[k];
    SCOPED_TRACE(k);
    EXPECT_LE(line.size(), loophost::kMaxPointsPerLine);
    EXPECT_GE(line.size(), loophost::kMaxPointsPerLine / 4);
    EXPECT_EQ(line.size() % 2, 0u) << "two points a bucket";
    for (std::size_t i = 1; i < line.size(); ++i) ASSERT_GE(line[i].time, line[i - 1].time);
    // Points only at the start and after the outage's bucket begin segments.
    std::size_t segments = 0;
    for (const LinePoint& point : line) segments += point.starts_segment;
    EXPECT_EQ(segments, 2u);
  }
  bool high = false, low = false;
  for (const LinePoint& point : series.lines[1]) {
    high = high || point.value == 99.0f;
    low = low || point.value == -99.0f;
  }
  EXPECT_TRUE(high && low) << "spikes kept";
  EXPECT_EQ(series.values[1].max, 99.0f);
  EXPECT_EQ(series.values[1].min, -99.0f);
}

TEST(EscapeXml, EscapesMarkupAndReplacesWhatXmlCannotCarry) {
  struct Case {
    std::string text, escaped;
  };
  const Case cases[] = {
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&#39;"},
      {"Fühler \xe8\xb6\x85\xe9\x99\x90 \xf0\x9f\x94\xa5",
       "Fühler \xe8\xb6\x85\xe9\x99\x90 \xf0\x9f\x94\xa5"},
      {"tab\tnew\nline", "tab\tnew\nline"},
      {"bell\x07", "bell\xef\xbf\xbd"},
      {"cut \xe8\xb6", "cut \xef\xbf\xbd\xef\xbf\xbd"},
      {"latin1 \xfc", "latin1 \xef\xbf\xbd"},
      {"overlong \xc0\xaf", "overlong \xef\xbf\xbd\xef\xbf\xbd"},
      {"surrogate \xed\xa0\x80", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"non-characters \xef\xbf\xbe \xef\xbf\xbf", "non-characters \xef\xbf\xbd \xef\xbf\xbd"},
      {"last below them \xef\xbf\xbd", "last below them \xef\xbf\xbd"},
  };
  for (const Case& c : cases) EXPECT_EQ(loophost::EscapeXml(c.text), c.escaped) << c.text;
}

// The outputs' numbers are printf's in the C locale, even for values whose
// fixed-point text outgrows any small buffer.
TEST(FloatText, FixedAndSignificantTextsAreThoseOfPrintf) {
  struct Case {
    double value;
    int precision;
  };
  const std::vector<Case> cases{
      {0.0, 1},    {-0.0, 1}, {0.05, 1},      {-12.345, 3}, {2.5, 0},          {1e-7, 20},      {3.4e38, 3},
      {-1e300, 2}, {NAN, 1},  {-INFINITY, 2}, {0.0005, 15}, {1234567.891, 15}, {1.0 / 3.0, 15}, {1e21, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " precision " << c.precision);
    std::vector<char> expected(512);
    std::snprintf(expected.data(), expected.size(), "%.*f", c.precision, c.value);
    EXPECT_EQ(loophost::FixedText(c.value, c.precision), expected.data());
    std::snprintf(expected.data(), expected.size(), "%.*g", c.precision, c.value);
    EXPECT_EQ(loophost::SignificantText(c.value, c.precision), expected.data());
  }
}

TEST(ValueAxis, StepsOnRoundNumbersCoveringTheRange) {
  struct Case {
    double min, max;
    double low, high, step;
    int decimals;
  };
  const Case cases[] = {
      {20.0, 51.9, 20, 60, 10, 0}, {0.12, 0.87, 0, 1, 0.2, 1}, {-40.75, 1e6, -200000, 1e6, 200000, 0},
      {5, 5, 4.4, 5.6, 0.2, 1},    {0, 0, -1, 1, 0.5, 1},      {NAN, NAN, 0, 1, 0.2, 1},
      {-3, 12, -5, 12.5, 2.5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
    const loophost::ValueAxis axis = loophost::MakeValueAxis(c.min, c.max, 6);
    EXPECT_DOUBLE_EQ(axis.step, c.step);
    EXPECT_NEAR(axis.low, c.low, 1e-9);
    EXPECT_NEAR(axis.high, c.high, 1e-9);
    EXPECT_EQ(axis.decimals, c.decimals);
    ASSERT_FALSE(axis.ticks.empty());
    EXPECT_NEAR(axis.ticks.front(), axis.low, 1e-9);
    EXPECT_NEAR(axis.ticks.back(), axis.high, 1e-9);
  }
  EXPECT_EQ(loophost::TickText(loophost::MakeValueAxis(-1, 1, 4).ticks[2], 1), "0.0");
}

class TimeTicks : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* saved = std::getenv("TZ");
    saved_ = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  static std::int64_t At(const std::string& local) { return *loophost::LocalClock().Seconds(local); }
  static std::vector<std::string> Labels(const std::vector<loophost::TimeTick>& ticks) {
    std::vector<std::string> labels;
    for (const auto& tick : ticks) labels.push_back(tick.label + (tick.date.empty() ? "" : " " + tick.date));
    return labels;
  }

  std::optional<std::string> saved_;
};

TEST_F(TimeTicks, FallOnRoundLocalTimesWithTheDateWhereItChanges) {
  EXPECT_EQ(
      Labels(loophost::MakeTimeTicks(At("2026-12-21 09:31:07"), At("2026-12-21 09:31:52"), 9)),
      (std::vector<std::string>{"09:31:10 2026-12-21", "09:31:20", "09:31:30", "09:31:40", "09:31:50"}));
  EXPECT_EQ(Labels(loophost::MakeTimeTicks(At("2026-12-21 20:10:00"), At("2026-12-22 05:00:00"), 9)),
            (std::vector<std::string>{"21:00 2026-12-21", "22:00", "23:00", "00:00 2026-12-22", "01:00",
                                      "02:00", "03:00", "04:00", "05:00"}));
  // Over the spring change the ticks stay on even local hours; 02:00 does
  // not exist that night, the clock shows 03:00 then.
  const auto spring = loophost::MakeTimeTicks(At("2026-03-29 00:30:00"), At("2026-03-29 12:00:00"), 9);
  EXPECT_EQ(Labels(spring),
            (std::vector<std::string>{"03:00 2026-03-29", "04:00", "06:00", "08:00", "10:00", "12:00"}));
  EXPECT_EQ(spring[1].time - spring[0].time, 3600);
  EXPECT_EQ(Labels(loophost::MakeTimeTicks(At("2025-12-21 06:53:25"), At("2026-12-23 21:53:20"), 9)),
            (std::vector<std::string>{"2026-01", "2026-03", "2026-05", "2026-07", "2026-09", "2026-11"}));
  const auto week = loophost::MakeTimeTicks(At("2026-12-02 12:00:00"), At("2026-12-30 00:00:00"), 9);
  EXPECT_EQ(Labels(week), (std::vector<std::string>{"12-07 2026", "12-14", "12-21", "12-28"}));
}

TEST_F(TimeTicks, LocalClockReadsTheStoresTimesAndRefusesOthers) {
  loophost::LocalClock clock;
  EXPECT_EQ(clock.Seconds("2026-12-21 09:31:00"), 1797841860);
  EXPECT_EQ(clock.Seconds("2026-12-21 09:59:59"), 1797843599);  // same hour, cached
  EXPECT_EQ(clock.Seconds("2026-07-01 12:00:00"), 1782900000);  // summer time
  EXPECT_FALSE(clock.Seconds("2026-12-21T09:31:00"));
  EXPECT_FALSE(clock.Seconds("2026-12-21 09:31"));
  EXPECT_EQ(loophost::FormatLocal(1797841860, "%Y-%m-%d %H:%M:%S"), "2026-12-21 09:31:00");
}

}  // namespace
