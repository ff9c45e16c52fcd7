/*
 * Checks when CheckAOReport passes a signal value on to the host and what it then keeps as the new
 * baseline. A table of cases stores one setting under "sig", offers one value, and compares the
 * return value, the host's recorded calls and the stored last value and time. Further tests cover
 * settings found through a fallback id, and a second table covers the period test against the real
 * clock. RoundFixture supplies a fresh device and recording host for each test, so settings and
 * calls start out empty.
 */
#include <ctime>
#include <string>
#include <vector>

#include "round_fixture.h"

namespace {

struct ChangeCase {
  const char* name;
  BAOSetting setting;
  float value;
  // Expected return value, and also the expected number of host calls: one when true, none when
  // false.
  bool reported;
};

// A band of 1 around a last value of 10 spans 9 to 11 with both edges inside: 11 stays silent,
// 11.5 is reported.
BAOSetting Absolute(float band, float last) {
  BAOSetting s;
  s.abs_enable = true;
  s.abs_value = band;
  s.last_value = last;
  return s;
}

// The band is a share of the last value: 10 percent of 100 spans 90 to 110, edges included. From a
// last value of 0 it has no width, so even 0.001 is reported.
BAOSetting Percent(float percent, float last) {
  BAOSetting s;
  s.percent_enable = true;
  s.percent_value = percent;
  s.last_value = last;
  return s;
}

class ChangeReport : public RoundFixture, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeReport, ReportsOnlyWhatMovedFarEnough) {
  const ChangeCase& c = GetParam();
  device_.ao_settings["sig"] = c.setting;
  EXPECT_EQ(device_.CheckAOReport("fallback", "sig", c.value), c.reported);

  const auto reports = host_->CallsNamed("CheckAOReport");
  ASSERT_EQ(reports.size(), c.reported ? 1u : 0u);
  const BAOSetting& after = device_.ao_settings.at("sig");
  if (c.reported) {
    EXPECT_EQ(reports[0].signal_id, "sig");
    EXPECT_EQ(reports[0].value, static_cast<float>(c.value));
    EXPECT_EQ(after.last_value, c.value);
    EXPECT_GT(after.last_time, 0u);
  } else {
    // A silent check must leave the baseline alone, or slow drift would never be reported. With
    // band 1 from 10, the steps 10.8 and 11.6 end 1.6 away and report; a baseline moved to 10.8
    // would see just 0.8.
    EXPECT_EQ(after.last_value, c.setting.last_value);
    EXPECT_EQ(after.last_time, c.setting.last_time);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tests, ChangeReport,
    ::testing::Values(ChangeCase{"zero_band_equal", Absolute(0, 10), 10.0f, false},
                      ChangeCase{"zero_band_moved", Absolute(0, 10), 10.001f, true},
                      ChangeCase{"band_edge_up", Absolute(1, 10), 11.0f, false},
                      ChangeCase{"beyond_band_up", Absolute(1, 10), 11.5f, true},
                      ChangeCase{"band_edge_down", Absolute(1, 10), 9.0f, false},
                      ChangeCase{"beyond_band_down", Absolute(1, 10), 8.9f, true},
                      ChangeCase{"percent_from_zero", Percent(10, 0), 0.001f, true},
                      ChangeCase{"percent_inside", Percent(10, 100), 109.0f, false},
                      ChangeCase{"percent_upper_edge", Percent(10, 100), 110.0f, false},
                      ChangeCase{"percent_above", Percent(10, 100), 110.5f, true},
                      ChangeCase{"percent_lower_edge", Percent(10, 100), 90.0f, false},
                      ChangeCase{"percent_below", Percent(10, 100), 89.0f, true},
                      // every sign of last value and band: the band lies around last_value
                      ChangeCase{"negative_last_inside", Percent(10, -100), -105.0f, false},
                      ChangeCase{"negative_last_unchanged", Percent(10, -100), -100.0f, false},
                      ChangeCase{"negative_last_below", Percent(10, -100), -111.0f, true},
                      ChangeCase{"negative_last_above", Percent(10, -100), -89.0f, true},
                      ChangeCase{"negative_band_unchanged", Percent(-10, 100), 100.0f, false},
                      ChangeCase{"negative_band_above", Percent(-10, 100), 111.0f, true},
                      ChangeCase{"negative_band_below", Percent(-10, 100), 89.0f, true},
                      ChangeCase{"both_negative_unchanged", Percent(-10, -10), -10.0f, false},
                      ChangeCase{"both_negative_inside", Percent(-10, -10), -10.5f, false},
                      ChangeCase{"both_negative_below", Percent(-10, -10), -11.5f, true},
                      ChangeCase{"both_negative_above", Percent(-10, -10), -8.5f, true},
                      ChangeCase{"zero_band_positive_unchanged", Percent(0, 10), 10.0f, false},
                      ChangeCase{"zero_band_positive_moved", Percent(0, 10), 10.5f, true},
                      ChangeCase{"zero_band_negative_unchanged", Percent(0, -10), -10.0f, false},
                      ChangeCase{"zero_band_negative_moved", Percent(0, -10), -10.5f, true},
                      ChangeCase{"negative_band_from_zero_unchanged", Percent(-10, 0), 0.0f, false},
                      ChangeCase{"negative_band_from_zero_moved", Percent(-10, 0), -0.001f, true},
                      ChangeCase{"all_tests_off", BAOSetting{}, 1e6f, false}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

using ChangeReportSettings = RoundFixture;

TEST_F(ChangeReportSettings, WithoutSettingsUnderEitherIdNothingHappens) {
  EXPECT_FALSE(device_.CheckAOReport("fallback", "sig", 5.0f));
  EXPECT_TRUE(device_.ao_settings.empty());
  EXPECT_TRUE(host_->Calls().empty());
}

TEST_F(ChangeReportSettings, FallbackSettingsAreCopiedWholeAndThenUsedOnTheirOwn) {
  BAOSetting fallback = Absolute(1, 50);
  // A recognisable time: finding it under "sig" after a silent check shows that the copy took the
  // whole setting, not just the band.
  fallback.last_time = 1234;
  device_.ao_settings["fallback"] = fallback;

  EXPECT_FALSE(device_.CheckAOReport("fallback", "sig", 50.5f));  // within the copied band
  ASSERT_EQ(device_.ao_settings.count("sig"), 1u);
  EXPECT_EQ(device_.ao_settings.at("sig").last_time, 1234u);

  EXPECT_TRUE(device_.CheckAOReport("fallback", "sig", 60.0f));
  device_.ao_settings["fallback"].abs_value = 1000;  // no longer consulted
  // 62 is 2 away from the 60 reported before, beyond the copied band of 1. Under the fallback's
  // new band of 1000 it would stay silent.
  EXPECT_TRUE(device_.CheckAOReport("fallback", "sig", 62.0f));
  EXPECT_EQ(device_.ao_settings.at("fallback").last_value, 50.0f);
  EXPECT_EQ(device_.ao_settings.at("sig").last_value, 62.0f);
}

// The copy does not depend on a report, nor on a test being enabled.
TEST_F(ChangeReportSettings, AllTestsOffStillCopiesFromTheFallback) {
  device_.ao_settings["fallback"] = BAOSetting{};
  EXPECT_FALSE(device_.CheckAOReport("fallback", "sig", 5.0f));
  EXPECT_EQ(device_.ao_settings.count("sig"), 1u);
}

// Runs one periodic check with last_time set `elapsed` seconds before now,
// again if the clock ticked meanwhile, so the elapsed time is exact.
bool PeriodicFires(TestDataDevice& device, float minutes, long elapsed) {
  for (;;) {
    const std::time_t now = std::time(nullptr);
    BAOSetting s;
    s.period_enable = true;
    s.period_minutes = minutes;
    s.last_time = static_cast<std::uint32_t>(now - elapsed);
    // Stored anew on each try, because a check that fired may have changed last_time and a retry
    // would then measure the wrong interval.
    device.ao_settings["sig"] = s;
    const bool fired = device.CheckAOReport("fallback", "sig", 1.0f);
    if (std::time(nullptr) == now) return fired;
  }
}

struct PeriodCase {
  float minutes;
  long elapsed;
  bool fires;
};

class PeriodicReport : public RoundFixture, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(PeriodicReport, FiresAsSoonAsMoreThanThePeriodPassed) {
  EXPECT_EQ(PeriodicFires(device_, GetParam().minutes, GetParam().elapsed), GetParam().fires);
}

// The limit is the minutes times 60, and it must be exceeded: 60 seconds are silent for 1 minute,
// 61 fire. Half a minute firing at 31 shows that a fraction is not rounded up to a whole minute.
INSTANTIATE_TEST_SUITE_P(Seconds, PeriodicReport,
                         ::testing::Values(PeriodCase{1, 59, false}, PeriodCase{1, 60, false},
                                           PeriodCase{1, 61, true}, PeriodCase{1, 100, true},
                                           PeriodCase{2, 119, false}, PeriodCase{2, 121, true},
                                           PeriodCase{0.5f, 31, true}));

}  // namespace
