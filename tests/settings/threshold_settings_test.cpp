#include <map>
#include <string>
#include <vector>

#include "settings_fixture.h"

namespace {

using Table = std::map<std::string, ThresholdEntry>;

// The cases fill this by position, so the member order decides which table a brace group lands in.
struct Tables {
  Table up, up2, low, low2;
};

// The fixed false means that an expected entry has no raised alarm, even where the signal's alarm
// was raised before the call.
ThresholdEntry Entry(const std::string& id, float threshold, float recovery, int level) {
  return ThresholdEntry(id, threshold, recovery, false, level);
}

struct ThresholdCase {
  const char* name;
  std::string threshold_setting;  // JSON text; empty: no "thresholdSetting"
  Tables tables;
};
void PrintTo(const ThresholdCase& c, std::ostream* out) { *out << c.name; }

class ThresholdSettings : public SettingsTest, public ::testing::WithParamInterface<ThresholdCase> {
 protected:
  // Earlier settings with all four limits of each signal, raised by a round.
  void RaiseEveryLimitOf(const std::vector<std::string>& signals) {
    Json::Value settings = ParseJson(std::string(R"({"appSetting":{"b_mode":5}})"));
    for (const std::string& signal : signals) {
      // The first access creates "thresholdSetting" and the signal's element, since operator[] on
      // a non-const Json::Value adds missing members.
      Json::Value& element = settings["thresholdSetting"][signal];
      element["ID"] = "O";
      element["SignalName"] = signal;
      // For "Up2" this yields Up2Value 1, Up2ReconverValue 2 and Up2AlarmLevel 3. The key spelling
      // has to match the one in the case texts.
      for (const char* limit : {"Up", "Up2", "Low", "Low2"}) {
        element[std::string(limit) + "Value"] = 1;
        element[std::string(limit) + "ReconverValue"] = 2;
        element[std::string(limit) + "AlarmLevel"] = 3;
      }
      // The current value equals the limit of 1 in all four directions, so a single round raises
      // both the upper and the lower alarms.
      device_->SetCurrentValue(signal, 1.0);
    }
    ASSERT_EQ(Apply(settings).error, "");
    // The round must follow Apply, because it evaluates the thresholds that Apply has just loaded.
    device_->RoundDone();
    const TestDataDevice::LoadedSettings raised = device_->Loaded();
    // The list holds pointers because an initializer list cannot hold references, and copying the
    // tables would be needless.
    for (const auto* table : {&raised.up, &raised.up2, &raised.low, &raised.low2}) {
      ASSERT_EQ(table->size(), signals.size());
      for (const auto& entry : *table) ASSERT_TRUE(std::get<kActive>(entry.second)) << entry.first;
    }
  }
};

// Tables from an earlier call, with alarms raised, are replaced whole.
TEST_P(ThresholdSettings, RebuildsTheFourTables) {
  const ThresholdCase& c = GetParam();
  // "old" occurs in no case and must vanish; "sig" occurs in many and must come back with the new
  // numbers and a cleared alarm.
  RaiseEveryLimitOf({"old", "sig"});
  std::string settings = R"({"appSetting":{"b_mode":5})";
  if (!c.threshold_setting.empty()) settings += R"(,"thresholdSetting":)" + c.threshold_setting;
  const SettingOutcome outcome = Apply(settings + "}");

  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.lines, std::vector<std::string>{"InitSetting 42 b_mode_:5"});
  EXPECT_TRUE(outcome.base_called);
  const TestDataDevice::LoadedSettings loaded = device_->Loaded();
  EXPECT_EQ(loaded.up, c.tables.up);
  EXPECT_EQ(loaded.up2, c.tables.up2);
  EXPECT_EQ(loaded.low, c.tables.low);
  EXPECT_EQ(loaded.low2, c.tables.low2);
}

// Mixes JSON numbers and numeric texts on purpose: both forms must load alike, the text "2.5e1" as
// 25.
const char* const kComplete = R"({"ID":"A7","SignalName":"sig",
  "UpValue":10,"UpReconverValue":9,"UpAlarmLevel":1,
  "Up2Value":"20.5","Up2ReconverValue":"19","Up2AlarmLevel":"2",
  "LowValue":0.1,"LowReconverValue":-6,"LowAlarmLevel":3,
  "Low2Value":"-1.5","Low2ReconverValue":"2.5e1","Low2AlarmLevel":"4"})";

// The tables are keyed by SignalName, not by the member name "a". The entry id is ID plus a suffix
// per limit, 001 for Up, 002 for Up2, 003 for Low and 004 for Low2, so "A7" becomes "A7001" to
// "A7004".
const Tables kCompleteTables{{{"sig", Entry("A7001", 10, 9, 1)}},
                             {{"sig", Entry("A7002", 20.5f, 19, 2)}},
                             {{"sig", Entry("A7003", 0.1f, -6, 3)}},
                             {{"sig", Entry("A7004", -1.5f, 25, 4)}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ThresholdSettings,
    ::testing::Values(
        ThresholdCase{"Missing", "", {}}, ThresholdCase{"Null", "null", {}},
        ThresholdCase{"Array", std::string("[") + kComplete + "]", {}}, ThresholdCase{"Text", R"("sig")", {}},
        ThresholdCase{"AllFourLimits", std::string(R"({"a":)") + kComplete + "}", kCompleteTables},
        ThresholdCase{"LimitIncomplete",
                      R"({"a":{"ID":"A","SignalName":"sig","UpValue":1,"UpReconverValue":2,
                        "Up2Value":3,"Up2ReconverValue":4,"Up2AlarmLevel":null,
                        "LowValue":5,"LowReconverValue":6,"LowAlarmLevel":7}})",
                      {{}, {}, {{"sig", Entry("A003", 5, 6, 7)}}, {}}},
        ThresholdCase{"ZeroCountsEmptyTextDoesNot",
                      R"({"a":{"ID":"A","SignalName":"sig",
                        "UpValue":0,"UpReconverValue":"0","UpAlarmLevel":0,
                        "Up2Value":"","Up2ReconverValue":1,"Up2AlarmLevel":1,
                        "LowValue":1,"LowReconverValue":"","LowAlarmLevel":1,
                        "Low2Value":1,"Low2ReconverValue":1,"Low2AlarmLevel":""}})",
                      {{{"sig", Entry("A001", 0, 0, 0)}}, {}, {}, {}}},
        ThresholdCase{"TextsConvertLikeAtofAndAtoi",
                      R"({"a":{"ID":"A","SignalName":"sig",
                        "UpValue":" 12.5abc","UpReconverValue":"abc","UpAlarmLevel":"high",
                        "Up2Value":true,"Up2ReconverValue":"7.9","Up2AlarmLevel":"7.9"}})",
                      {{{"sig", Entry("A001", 12.5f, 0, 0)}}, {{"sig", Entry("A002", 0, 7.9f, 7)}}, {}, {}}},
        // Members are visited by name, so "a" comes before "b" whatever the text order.
        ThresholdCase{"LaterElementReplacesPerLimit",
                      R"({"b":{"ID":"B","SignalName":"sig",
                             "LowValue":7,"LowReconverValue":8,"LowAlarmLevel":9},
                          "a":{"ID":"A","SignalName":"sig",
                             "UpValue":1,"UpReconverValue":2,"UpAlarmLevel":3,
                             "LowValue":4,"LowReconverValue":5,"LowAlarmLevel":6}})",
                      {{{"sig", Entry("A001", 1, 2, 3)}}, {}, {{"sig", Entry("B003", 7, 8, 9)}}, {}}},
        ThresholdCase{
            "IncompleteElementsSkipped",
            R"({"a":5,"b":"x","c":{"SignalName":"c","UpValue":1,"UpReconverValue":1,"UpAlarmLevel":1},
                          "d":{"ID":null,"SignalName":"d","UpValue":1,"UpReconverValue":1,"UpAlarmLevel":1},
                          "e":{"ID":"","SignalName":"e","UpValue":1,"UpReconverValue":1,"UpAlarmLevel":1},
                          "f":{"ID":"F","UpValue":1,"UpReconverValue":1,"UpAlarmLevel":1},
                          "g":{"ID":"G","SignalName":"","UpValue":1,"UpReconverValue":1,"UpAlarmLevel":1},
                          "h":{"ID":"H","SignalName":"h","UpValue":1,"UpReconverValue":1,"UpAlarmLevel":1}})",
            {{{"h", Entry("H001", 1, 1, 1)}}, {}, {}, {}}}));

}  // namespace
