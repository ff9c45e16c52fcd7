#include <boost/date_time/posix_time/posix_time.hpp>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "round_fixture.h"
#include "zelk_loop_t_b.h"

namespace {

struct OrderCase {
  const char* name;
  int mode;
  std::vector<std::string> calls;
};

class RoundOrder : public RoundFixture, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(RoundOrder, CallsTheHostInTheOrderOfTheMode) {
  // Every mode's tables hold "temp"; the mode decides which the round walks.
  Configure(R"({"appSetting":{"b_mode":1}})", "[AI]\ntemp=abcdefghij,Temperature\n[ALARM]\n");
  Configure(R"({"appSetting":{"b_mode":5},"thresholdSetting":{"t":{"ID":"A7","SignalName":"temp",
      "UpValue":30,"UpReconverValue":28,"UpAlarmLevel":2}}})");
  if (GetParam().mode != 5) Configure(R"({"appSetting":{"b_mode":)" + std::to_string(GetParam().mode) + "}}");
  device_.ao_settings["abcdefghij"].abs_enable = true;
  device_.SetCurrentValue("temp", 31.0);

  device_.RoundDone();
  EXPECT_EQ(host_->CallNames(), GetParam().calls);
}

const std::vector<std::string> kHead{"SendSP", "Reset", "RunCheckThreshold"};
const std::vector<std::string> kTail{"DoBatchCheckThreshold", "SaveDeviceHistory"};

// Puts a mode's own calls between the fixed start and end: Round({"GenJsonData"}) gives six names,
// three before it and two after.
std::vector<std::string> Round(std::vector<std::string> middle) {
  std::vector<std::string> calls = kHead;
  calls.insert(calls.end(), middle.begin(), middle.end());
  calls.insert(calls.end(), kTail.begin(), kTail.end());
  return calls;
}

// Modes 3 and 0 add nothing to the fixed calls, not even GenJsonData.
INSTANTIATE_TEST_SUITE_P(
    Modes, RoundOrder,
    ::testing::Values(OrderCase{"mode1", 1, Round({"GenJsonData", "CheckThreshold", "CheckAOReport"})},
                      OrderCase{"mode5", 5, Round({"GenJsonData", "CheckThresholdBool"})},
                      OrderCase{"mode3", 3, Round({})}, OrderCase{"mode0", 0, Round({})}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// Current values that are neither null nor an object hold no signals: the
// mode's pass skips every one (jsoncpp's member access would throw) and the
// rest of the round runs.
struct NotAnObjectCase {
  const char* name;
  int mode;
  const char* current_values;
};

class CurrentValuesNotAnObject : public RoundFixture,
                                 public ::testing::WithParamInterface<NotAnObjectCase> {};

TEST_P(CurrentValuesNotAnObject, SkipEverySignalOfTheModePass) {
  Configure(R"({"appSetting":{"b_mode":1}})", "[AI]\ntemp=abcdefghij,Temperature\n[ALARM]\n");
  if (GetParam().mode == 5)
    Configure(R"({"appSetting":{"b_mode":5},"thresholdSetting":{"t":{"ID":"A7","SignalName":"temp",
        "UpValue":30,"UpReconverValue":28,"UpAlarmLevel":2}}})");
  // Enabled so that a missing report is due to the skipped signal and not to a setting that was
  // off.
  device_.ao_settings["abcdefghij"].abs_enable = true;
  const Json::Value current = ParseJson(GetParam().current_values);
  device_.SetCurrentValues(current);

  device_.RoundDone();
  EXPECT_EQ(host_->CallNames(), Round({"GenJsonData"}));
  // The pass must also leave the document as it was, neither turned into an object nor given
  // members.
  EXPECT_EQ(device_.CurrentValues(), current);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, CurrentValuesNotAnObject,
    ::testing::Values(NotAnObjectCase{"mode1_array", 1, "[31]"}, NotAnObjectCase{"mode1_text", 1, R"("31")"},
                      NotAnObjectCase{"mode1_number", 1, "31"}, NotAnObjectCase{"mode1_bool", 1, "true"},
                      NotAnObjectCase{"mode5_array", 5, "[31]"}, NotAnObjectCase{"mode5_number", 5, "31"}),
    [](const ::testing::TestParamInfo<NotAnObjectCase>& info) { return std::string(info.param.name); });

using RoundDone = RoundFixture;

TEST_F(RoundDone, ReportsAndStoresTheSameRecordStampedWithTheRoundTime) {
  device_.data_id = 0x0A0B0C0Du;
  device_.InitSetting(Json::Value());
  float values[7];
  // Multiples of 1.25 this small are exact in a float, so the value read back can be compared with
  // ==.
  for (unsigned k = 0; k < 7; ++k) values[k] = 1.25f * static_cast<float>(k);
  device_.StorePassValues(values, 7);

  // The clock counts whole seconds, so the round's time may equal either end of this bracket.
  const auto before = boost::posix_time::second_clock::local_time();
  device_.RoundDone();
  const auto after = boost::posix_time::second_clock::local_time();

  const auto reports = host_->CallsNamed("SendSP");
  const auto history = host_->CallsNamed("SaveDeviceHistory");
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(reports[0].data_type_id, 5156);
  EXPECT_EQ(reports[0].length, 39u);
  EXPECT_FALSE(reports[0].immediate);
  EXPECT_EQ(history[0].length, 39u);
  EXPECT_EQ(reports[0].bytes, history[0].bytes);

  const std::vector<unsigned char>& bytes = reports[0].bytes;
  ASSERT_EQ(bytes.size(), 39u);
  // The id is stored lowest byte first: 0x0A0B0C0D starts with 0x0D.
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4),
            (std::vector<unsigned char>{0x0D, 0x0C, 0x0B, 0x0A}));
  // Holds the value at index 6, found at byte 4 + 4 * 6 = 28, which is 1.25 * 6 = 7.5.
  float sixth = 0;
  std::memcpy(&sixth, bytes.data() + 28, 4);
  EXPECT_EQ(sixth, 7.5f);

  ASSERT_TRUE(device_.data_time >= before && device_.data_time <= after);
  // The stamp fills bytes 32 to 38, after 4 bytes of id and 28 of values, which completes the 39.
  const TTime stamp = get_ttime(device_.data_time);
  std::vector<unsigned char> expected_time(7);
  std::memcpy(expected_time.data(), &stamp, 7);
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 32, bytes.end()), expected_time);
  EXPECT_TRUE(device_.data_ready);
  EXPECT_EQ(device_.host_status, 1);
}

TEST_F(RoundDone, LogsPassesAndClearsTheHostRules) {
  device_.rule_values.resize(3);
  device_.RoundDone();
  EXPECT_EQ(output_.Lines(), std::vector<std::string>{"rvSize is 3"});
  EXPECT_EQ(host_->CallsNamed("DoBatchCheckThreshold").at(0).rule_count, 3u);
  EXPECT_TRUE(device_.rule_values.empty());

  // A second round shows that the rules were cleared and are not handed over again.
  device_.RoundDone();
  EXPECT_EQ(output_.Lines().back(), "rvSize is 0");
}

struct FlagCase {
  bool batch_result;
  bool raised_during_round;
  bool expected;
};

class ThresholdResult : public RoundFixture, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(ThresholdResult, IsTheBatchResultOrWhatTheRoundRaised) {
  device_.threshold_result = true;  // an earlier round's flag never survives
  host_->SetBatchResult(GetParam().batch_result);
  // Raised while the round runs, so the old flag has to be cleared before the hook and the batch
  // result merged in afterwards. In the case {false, true, true} a plain assignment of the batch
  // result would lose the flag.
  device_.raise_threshold_result_in_hook = GetParam().raised_during_round;
  device_.RoundDone();
  EXPECT_EQ(device_.threshold_result, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThresholdResult,
                         ::testing::Values(FlagCase{false, false, false}, FlagCase{true, false, true},
                                           FlagCase{false, true, true}, FlagCase{true, true, true}));

TEST_F(RoundDone, ModeOneSendsTheDerivedIdToTheHostThresholdAndTheSignalIdToItsReport) {
  Configure(R"({"appSetting":{"b_mode":1}})", "[AI]\ntemp=abcdefghij,Temperature\n[ALARM]\n");
  // The derived id replaces the fourth character with 6 and the ninth with 1: abcdefghij becomes
  // abc6efgh1j. The setting exists under that id alone, so the report has to go through the
  // fallback.
  device_.ao_settings["abc6efgh1j"].abs_enable = true;  // found through the fallback id
  device_.SetCurrentValue("temp", 25.5);
  device_.RoundDone();

  const auto thresholds = host_->CallsNamed("CheckThreshold");
  ASSERT_EQ(thresholds.size(), 1u);
  EXPECT_EQ(thresholds[0].signal_id, "abc6efgh1j");
  EXPECT_EQ(thresholds[0].signal_name, "Temperature");
  EXPECT_EQ(thresholds[0].value, 25.5f);
  EXPECT_EQ(thresholds[0].kind, 1);
  const auto reports = host_->CallsNamed("CheckAOReport");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].signal_id, "abcdefghij");
  EXPECT_EQ(device_.ao_settings.count("abcdefghij"), 1u);
}

// Nine characters are the shortest id that has a ninth one to replace, so abcdefghi becomes
// abc6efgh1 while the eight of abcdefgh are skipped.
TEST_F(RoundDone, ModeOneSkipsMissingTextAndShortIdSignalsAndLeavesNullMembers) {
  Configure(R"({"appSetting":{"b_mode":1}})",
            "[AI]\nabsent=abcdefghij,Absent\ntext=abcdefghij,Text\nshort=abcdefgh,Short id\n"
            "nine=abcdefghi,Nine chars\n[ALARM]\n");
  device_.SetCurrentValue("text", "warm");
  device_.SetCurrentValue("short", 1.0);
  device_.SetCurrentValue("nine", 2.0);
  device_.RoundDone();

  const auto thresholds = host_->CallsNamed("CheckThreshold");
  ASSERT_EQ(thresholds.size(), 1u);
  EXPECT_EQ(thresholds[0].signal_id, "abc6efgh1");
  EXPECT_EQ(thresholds[0].signal_name, "Nine chars");
  const Json::Value values = device_.CurrentValues();
  // Asserted first because reading a missing member of a const Json::Value also yields null, so
  // isNull alone would not show that the round added it.
  ASSERT_TRUE(values.isMember("absent"));
  EXPECT_TRUE(values["absent"].isNull());
}

class ShippedLoopDevice : public ::testing::TestWithParam<int> {};

// Nothing in the loop device fills its current values, so its rounds make no
// alarm calls, whatever tables the settings gave it.
TEST_P(ShippedLoopDevice, RoundsMakeNoAlarmCalls) {
  const TemporaryWorkingDirectory directory;
  WriteFile("./ini/42.ini", "[AI]\ntemp=abcdefghij,Temperature\n[ALARM]\n");
  auto host = std::make_shared<RecordingHost>();
  const ScopedHostServices services(host);
  host->ScriptValues({1, 2, 3, 4, 5, 6, 7});
  CapturedOutput quiet;
  {
    zelk_loop_t_b device;
    // Has to match the file name 42.ini, since the signal dictionary is looked up by this id.
    device.data_id = 42;
    device.ao_settings["abcdefghij"].period_enable = true;
    device.peer_address = "127.0.0.1:47808";
    // The thresholds lie so low that an ordinary value would exceed them; the absence of alarm
    // calls therefore comes from the missing current values.
    device.InitSetting(ParseJson(R"({"appSetting":{"b_mode":)" + std::to_string(GetParam()) +
                                 R"(},"thresholdSetting":{"t":{"ID":"A7","SignalName":"temp",
        "UpValue":"-1e9","UpReconverValue":"-2e9","UpAlarmLevel":1}}})"));
    // The device's own thread reads the inputs and ends its pass with a round.
    ASSERT_TRUE(host->WaitFor("SaveDeviceHistory", 1, std::chrono::seconds(10)));
  }
  // The device is gone by now, so the log is final and shows that exactly one round was stored.
  EXPECT_EQ(host->CallsNamed("SaveDeviceHistory").size(), 1u);
  EXPECT_TRUE(host->CallsNamed("CheckThreshold").empty());
  EXPECT_TRUE(host->CallsNamed("CheckAOReport").empty());
  EXPECT_TRUE(host->CallsNamed("CheckThresholdBool").empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, ShippedLoopDevice, ::testing::Values(1, 5));

}  // namespace
