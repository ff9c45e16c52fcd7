/*
 * Checks how CheckSignalThresholdMap raises and clears alarms with separate threshold and recovery
 * limits. Each test stores current values in the device, runs one or more passes, and then reads
 * the CheckThresholdBool calls that the recording host kept. The active flag lives in the table
 * entry, so it carries the state from one pass to the next. The last test goes through RoundDone
 * instead, to see the order in which mode 5 walks its tables.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "round_fixture.h"

namespace {

struct HysteresisCase {
  bool upper;
  bool active_before;
  // The value is a double but the limits are floats, and the message shows the value at float
  // precision with nine significant digits: 25.3 appears as 25.2999992 and 0.1 as 0.100000001.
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

  // The flag is checked in the table as well as in the call, because the next pass starts from the
  // table's copy.
  EXPECT_EQ(std::get<kActive>(table.at("temp")), c.active_after);
  const auto calls = host_->CallsNamed("CheckThresholdBool");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].key, "temp");
  EXPECT_EQ(calls[0].alarm_id, "A7001");
  EXPECT_EQ(calls[0].message, c.message);
  EXPECT_EQ(calls[0].level, 3);
  EXPECT_EQ(calls[0].active, c.active_after);
  EXPECT_EQ(calls[0].kind, 1);
}

// The two texts read "above threshold:" and "below threshold:"; Message puts "current value" and
// the number in front of them.
const char* const kAbove = "高于阈值:";
const char* const kBelow = "低于阈值:";
std::string Message(const char* value, const char* sense, const char* threshold) {
  return std::string("当前值") + value + sense + threshold;
}
// Ordered comparisons with a NaN are false, so it reaches neither limit; an entry that was active
// stays active and still gets a message, with "nan" as its value.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Between the limits the earlier flag decides: with 25 and 24, the value 24.9 stays inactive while
// 24.5 stays active. An inactive result always goes with an empty message.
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

// With threshold 20 and recovery 30, the value 25 satisfies both limits. An inactive entry raises
// because 25 >= 20, the next pass clears it because 25 <= 30, and so on, with one change per pass.
TEST_F(ThresholdPass, ARecoveryAboveTheThresholdAlternatesBetweenPasses) {
  TestDataDevice::ThresholdMap table{{"temp", ThresholdEntry{"A7001", 20.0f, 30.0f, false, 1}}};
  device_.SetCurrentValue("temp", 25.0);
  std::vector<bool> states;
  for (int pass = 0; pass < 4; ++pass) device_.CheckSignalThresholdMap(table, true);
  for (const HostCall& call : host_->CallsNamed("CheckThresholdBool")) states.push_back(call.active);
  EXPECT_EQ(states, (std::vector<bool>{true, false, true, false}));
}

// Both skipped entries start active, so a pass that treated a missing or text value as 0 would
// clear them at the recovery 0.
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
  EXPECT_EQ(calls[0].key, "zeta");
  EXPECT_EQ(calls[0].alarm_id, "A3001");
  EXPECT_EQ(calls[0].value_text, "0.5");
  EXPECT_EQ(calls[0].message, "");
  // JsonCpp's non-const operator[] inserts a null member for a missing key; this shows that the
  // pass left no such trace.
  EXPECT_FALSE(device_.CurrentValues().isMember("absent"));
}

// The digits after "X" tell the tables apart: 001 upper, 002 second upper, 003 lower, 004 second
// lower. The value 15 reaches 10 but not 20, and lies above both lower limits, 5 and 1.
TEST_F(ThresholdPass, ModeFiveWalksTheFourTablesUpperBeforeLower) {
  Configure(R"({"appSetting":{"b_mode":5},"thresholdSetting":{"t":{"ID":"X","SignalName":"t",
      "UpValue":10,"UpReconverValue":9,"UpAlarmLevel":1,
      "Up2Value":20,"Up2ReconverValue":19,"Up2AlarmLevel":2,
      "LowValue":5,"LowReconverValue":6,"LowAlarmLevel":3,
      "Low2Value":1,"Low2ReconverValue":2,"Low2AlarmLevel":4}}})");
  device_.SetCurrentValue("t", 15.0);
  device_.RoundDone();

  std::vector<std::string> alarm_ids;
  std::vector<bool> active;
  for (const HostCall& call : host_->CallsNamed("CheckThresholdBool")) {
    alarm_ids.push_back(call.alarm_id);
    active.push_back(call.active);
  }
  EXPECT_EQ(alarm_ids, (std::vector<std::string>{"X001", "X002", "X003", "X004"}));
  // 15 is above the first upper limit only.
  EXPECT_EQ(active, (std::vector<bool>{true, false, false, false}));
}

}  // namespace
