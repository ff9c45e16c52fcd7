#include <string>
#include <vector>

#include "settings_fixture.h"

namespace {

struct ModeCase {
  // Also becomes part of the GoogleTest test name, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;
  const char* settings;
  int mode;
  // The complete captured output in order, so one extra line fails the case as well.
  std::vector<std::string> lines;
};
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> Lines(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

class SettingsMode : public SettingsTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SettingsMode, ReadsModeLogsItAndCallsTheBase) {
  const ModeCase& c = GetParam();
  const SettingOutcome outcome = Apply(std::string(c.settings));
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(device_->Loaded().mode, c.mode);
  EXPECT_EQ(outcome.lines, c.lines);
  EXPECT_TRUE(outcome.base_called);
  EXPECT_EQ(outcome.result, kBaseResult);
  EXPECT_EQ(ReportedRecordId(), 42u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsMode,
    ::testing::Values(
        ModeCase{"NoAppSetting", R"({})", 1, NoDictionaryLines()},
        ModeCase{"AppSettingArray", R"({"appSetting":[{"b_mode":5}]})", 1, NoDictionaryLines()},
        ModeCase{"AppSettingText", R"({"appSetting":"5"})", 1, NoDictionaryLines()},
        ModeCase{"AppSettingNull", R"({"appSetting":null})", 1, NoDictionaryLines()},
        ModeCase{"NoBMode", R"({"appSetting":{"mode":5}})", 1, NoDictionaryLines()},
        ModeCase{"BModeNull", R"({"appSetting":{"b_mode":null}})", 1, NoDictionaryLines()},
        ModeCase{"BModeNumberOne", R"({"appSetting":{"b_mode":1}})", 1,
                 Lines({"InitSetting 42 b_mode_:1"}, NoDictionaryLines())},
        ModeCase{"BModeText3", R"({"appSetting":{"b_mode":"3"}})", 3, {"InitSetting 42 b_mode_:3", "here 1"}},
        ModeCase{"BModeNumber3", R"({"appSetting":{"b_mode":3}})", 3, {"InitSetting 42 b_mode_:3", "here 1"}},
        ModeCase{"BModeReal3", R"({"appSetting":{"b_mode":3.0}})", 3, {"InitSetting 42 b_mode_:3", "here 1"}},
        ModeCase{"BModeText5", R"({"appSetting":{"b_mode":"5"}})", 5, {"InitSetting 42 b_mode_:5"}},
        ModeCase{"BModeLeadingDigits", R"({"appSetting":{"b_mode":" 5x"}})", 5, {"InitSetting 42 b_mode_:5"}},
        ModeCase{"BModeLetters", R"({"appSetting":{"b_mode":"abc"}})", 0, {"InitSetting 42 b_mode_:0"}},
        ModeCase{"BModeBool", R"({"appSetting":{"b_mode":true}})", 0, {"InitSetting 42 b_mode_:0"}},
        ModeCase{"BMode2", R"({"appSetting":{"b_mode":2}})", 2, {"InitSetting 42 b_mode_:2"}},
        ModeCase{"BMode4", R"({"appSetting":{"b_mode":"4"}})", 4, {"InitSetting 42 b_mode_:4"}},
        ModeCase{"BModeNegative", R"({"appSetting":{"b_mode":-7}})", -7, {"InitSetting 42 b_mode_:-7"}}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

using SettingsModeHistory = SettingsTest;

// On a fresh device the second document would mean mode 1 and a dictionary search with its two
// lines. Here mode 5 stays, and the empty output shows that no search took place.
TEST_F(SettingsModeHistory, SettingsWithoutModeKeepTheEarlierMode) {
  ASSERT_TRUE(Apply(std::string(R"({"appSetting":{"b_mode":5}})")).base_called);
  const SettingOutcome outcome = Apply(std::string(R"({"appSetting":{}})"));
  EXPECT_EQ(device_->Loaded().mode, 5);
  EXPECT_EQ(outcome.lines, std::vector<std::string>{});
  EXPECT_TRUE(outcome.base_called);
}

TEST_F(SettingsModeHistory, OtherModesTouchNoTable) {
  HoldEntries();
  const TestDataDevice::LoadedSettings held = device_->Loaded();
  ASSERT_EQ(held.ai.size(), 1u);
  ASSERT_EQ(held.up.size(), 1u);
  for (const char* mode : {"0", "2", "4", "6"}) {
    SCOPED_TRACE(mode);
    const SettingOutcome outcome = Apply(std::string(R"({"appSetting":{"b_mode":)") + mode +
                                         R"(},"thresholdSetting":{"s":{"ID":"X","SignalName":"s"}}})");
    EXPECT_TRUE(outcome.base_called);
    const TestDataDevice::LoadedSettings after = device_->Loaded();
    ExpectHeldTablesKept(after, held);
  }
}

}  // namespace
