#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "round_fixture.h"

namespace {

struct HysteresisCase {
  bool upper;
  bool active_before;
  double value;
  float threshold;
  float recovery;
  bool active_after;
  std::string message;
};

class Hysteresis : public RoundFixture, public ::testing::WithParamInterface<HysteresisCase> {};

TEST_P(Hysteresis, UpdatesTheStateInTheTableAndReportsIt) {
  const HysteresisCase& c = GetParam();
  TestDataDevice::ThresholdMap table{
      {"temp", ThresholdEntry{"A7001", c.threshold, c.recovery, c.active_before, 3}}};
  device_.SetCurrentValue("temp", c.value);
  device_.CheckSignalThresholdMap(table, c.upper);

  EXPECT_EQ(std::get<kActive>(table.at("temp")), c.active_after);
  const auto calls = host_->CallsNamed("CheckThresholdBool");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].texts[0], "temp");
  EXPECT_EQ(calls[0].texts[1], "A7001");
  EXPECT_EQ(calls[0].texts[3], c.message);
  EXPECT_EQ(calls[0].numbers, (std::vector<double>{3, c.active_after ? 1.0 : 0.0, 1}));
}

const char* const kAbove = "高于阈值:";
const char* const kBelow = "低于阈值:";
std::string Message(const char* value, const char* sense, const char* threshold) {
  return std::string("当前值") + value + sense + threshold;
}
const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Table, Hysteresis,
    ::testing::Values(
        // upper: raise at the threshold inclusive, clear at the recovery inclusive
        HysteresisCase{true, false, 25.0, 25.0f, 24.0f, true, Message("25", kAbove, "25")},
        HysteresisCase{true, false, 24.9, 25.0f, 24.0f, false, ""},
        HysteresisCase{true, true, 24.5, 25.0f, 24.0f, true, Message("24.5", kAbove, "25")},
        HysteresisCase{true, true, 24.0, 25.0f, 24.0f, false, ""},
        HysteresisCase{true, false, 25.3, 25.0f, 24.0f, true, Message("25.2999992", kAbove, "25")},
        // lower: the other way round
        HysteresisCase{false, false, 10.0, 10.0f, 12.0f, true, Message("10", kBelow, "10")},
        HysteresisCase{false, false, 10.5, 10.0f, 12.0f, false, ""},
        HysteresisCase{false, true, 11.0, 10.0f, 12.0f, true, Message("11", kBelow, "10")},
        HysteresisCase{false, true, 12.0, 10.0f, 12.0f, false, ""},
        HysteresisCase{false, true, 0.1, 0.5f, 12.0f, true, Message("0.100000001", kBelow, "0.5")},
        // not a number changes nothing
        HysteresisCase{true, false, kNaN, 25.0f, 24.0f, false, ""},
        HysteresisCase{true, true, kNaN, 25.0f, 24.0f, true, Message("nan", kAbove, "25")}));

using ThresholdPass = RoundFixture;

TEST_F(ThresholdPass, ARecoveryAboveTheThresholdAlternatesBetweenPasses) {
  TestDataDevice::ThresholdMap table{{"temp", ThresholdEntry{"A7001", 20.0f, 30.0f, false, 1}}};
  device_.SetCurrentValue("temp", 25.0);
  std::vector<double> states;
  for (int pass = 0; pass < 4; ++pass) device_.CheckSignalThresholdMap(table, true);
  for (const HostCall& call : host_->CallsNamed("CheckThresholdBool")) states.push_back(call.numbers[1]);
  EXPECT_EQ(states, (std::vector<double>{1, 0, 1, 0}));
}

TEST_F(ThresholdPass, SkipsMissingAndTextValuesWithoutTouchingTheirState) {
  TestDataDevice::ThresholdMap table{{"absent", ThresholdEntry{"A1001", 1.0f, 0.0f, true, 1}},
                                     {"text", ThresholdEntry{"A2001", 1.0f, 0.0f, true, 1}},
                                     {"zeta", ThresholdEntry{"A3001", 1.0f, 0.0f, false, 1}}};
  device_.SetCurrentValue("text", "30");
  device_.SetCurrentValue("zeta", 0.5);
  device_.CheckSignalThresholdMap(table, true);

  EXPECT_TRUE(std::get<kActive>(table.at("absent")));
  EXPECT_TRUE(std::get<kActive>(table.at("text")));
  const auto calls = host_->CallsNamed("CheckThresholdBool");
  ASSERT_EQ(calls.size(), 1u);  // an inactive entry is still reported, with no message
  EXPECT_EQ(calls[0].texts, (std::vector<std::string>{"zeta", "A3001", "0.5", ""}));
  EXPECT_FALSE(device_.currentValues_.isMember("absent"));
}

TEST_F(ThresholdPass, ModeFiveWalksTheFourTablesUpperBeforeLower) {
  device_.b_mode_ = 5;
  device_.upThresholdMap_["t"] = ThresholdEntry{"X001", 10.0f, 9.0f, false, 1};
  device_.up2ThresholdMap_["t"] = ThresholdEntry{"X002", 20.0f, 19.0f, false, 2};
  device_.lowThresholdMap_["t"] = ThresholdEntry{"X003", 5.0f, 6.0f, false, 3};
  device_.low2ThresholdMap_["t"] = ThresholdEntry{"X004", 1.0f, 2.0f, false, 4};
  device_.SetCurrentValue("t", 15.0);
  device_.RoundDone();

  std::vector<std::string> alarm_ids;
  for (const HostCall& call : host_->CallsNamed("CheckThresholdBool")) alarm_ids.push_back(call.texts[1]);
  EXPECT_EQ(alarm_ids, (std::vector<std::string>{"X001", "X002", "X003", "X004"}));
  EXPECT_TRUE(std::get<kActive>(device_.upThresholdMap_.at("t")));
  EXPECT_FALSE(std::get<kActive>(device_.up2ThresholdMap_.at("t")));
}

}  // namespace
