#include <stdexcept>
#include <string>

#include "settings_fixture.h"

namespace {

// A field that the settings read as a text, given as an array or an object.
struct BadFieldCase {
  const char* name;
  const char* settings;
  std::string error;
  int mode_after;
};

std::string NoText(const std::string& field) {
  return "settings field \"" + field + "\" is an array or an object, not a text or a number";
}
void PrintTo(const BadFieldCase& c, std::ostream* out) { *out << c.name; }

class SettingsBadField : public SettingsTest, public ::testing::WithParamInterface<BadFieldCase> {
 protected:
  std::string InvalidArgument(const Json::Value& settings) {
    CapturedOutput quiet;
    try {
      device_->InitSetting(settings);
    } catch (const std::invalid_argument& error) {
      return error.what();
    }
    return "no std::invalid_argument";
  }
};

TEST_P(SettingsBadField, FailsNamingTheFieldChangesNoTableAndLaterSettingsWork) {
  const BadFieldCase& c = GetParam();
  device_->aiSignalMap_["held"] = {"H1", "H2"};
  device_->signalIdMap_["held"] = "N;I;S;";
  device_->signalNameMap_["held"] = "held name";
  device_->upThresholdMap_["held"] = ThresholdEntry("H001", 1, 2, true, 3);
  device_->low2ThresholdMap_["held"] = ThresholdEntry("H004", 1, 2, true, 3);
  const auto ai = device_->aiSignalMap_;
  const auto ids = device_->signalIdMap_;
  const auto names = device_->signalNameMap_;
  const auto up = device_->upThresholdMap_;
  const auto low2 = device_->low2ThresholdMap_;
  host_->Clear();

  EXPECT_EQ(InvalidArgument(ParseJson(c.settings)), c.error);
  EXPECT_EQ(host_->CallsNamed("InitSetting").size(), 0u);
  EXPECT_EQ(device_->b_mode_.load(), c.mode_after);
  EXPECT_EQ(device_->aiSignalMap_, ai);
  EXPECT_EQ(device_->signalIdMap_, ids);
  EXPECT_EQ(device_->signalNameMap_, names);
  EXPECT_EQ(device_->upThresholdMap_, up);
  EXPECT_TRUE(device_->up2ThresholdMap_.empty());
  EXPECT_TRUE(device_->lowThresholdMap_.empty());
  EXPECT_EQ(device_->low2ThresholdMap_, low2);
  EXPECT_EQ(device_->RecordSnapshot().id, 42u);

  const SettingOutcome good = Apply(std::string(
      R"({"appSetting":{"b_mode":5},"thresholdSetting":{"a":{"ID":"G","SignalName":"g",
          "UpValue":1,"UpReconverValue":2,"UpAlarmLevel":3}}})"));
  EXPECT_EQ(good.error, "");
  EXPECT_TRUE(good.base_called);
  EXPECT_EQ(device_->upThresholdMap_,
            (std::map<std::string, ThresholdEntry>{{"g", ThresholdEntry("G001", 1, 2, false, 3)}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsBadField,
    ::testing::Values(
        BadFieldCase{"SettingsArray", R"([{"appSetting":{"b_mode":5}}])",
                     "the settings must be a JSON object", 1},
        BadFieldCase{"SettingsText", R"("appSetting")", "the settings must be a JSON object", 1},
        BadFieldCase{"SettingsNumber", "5", "the settings must be a JSON object", 1},
        BadFieldCase{"ModeArray", R"({"appSetting":{"b_mode":[5]}})", NoText("b_mode"), 1},
        BadFieldCase{"ModeObject", R"({"appSetting":{"b_mode":{"value":5}}})", NoText("b_mode"), 1},
        BadFieldCase{"SignalIdsNotAnObject",
                     R"({"appSetting":{"b_mode":3},"thresholdSetting":[{"ID":"A"}]})",
                     "settings field \"thresholdSetting\" is an array, not an object", 3},
        BadFieldCase{"SignalNameArray",
                     R"({"appSetting":{"b_mode":3},"thresholdSetting":{
                         "a":{"ID":"stored?"},"b":{"SignalName":["x"]}}})",
                     NoText("SignalName"), 3},
        BadFieldCase{"NMAlarmIdObject",
                     R"({"appSetting":{"b_mode":3},"thresholdSetting":{"a":{"NMAlarmID":{}}}})",
                     NoText("NMAlarmID"), 3},
        BadFieldCase{"SignalIdArray",
                     R"({"appSetting":{"b_mode":3},"thresholdSetting":{"a":{"ID":[]}}})",
                     NoText("ID"), 3},
        BadFieldCase{
            "SignalNumberObject",
            R"({"appSetting":{"b_mode":3},"thresholdSetting":{"a":{"SignalNumber":{"n":1}}}})",
            NoText("SignalNumber"), 3},
        BadFieldCase{
            "ThresholdIdArray",
            R"({"appSetting":{"b_mode":5},"thresholdSetting":{"a":{"ID":["A"],"SignalName":"s"}}})",
            NoText("ID"), 5},
        BadFieldCase{
            "ThresholdNameObject",
            R"({"appSetting":{"b_mode":5},"thresholdSetting":{"a":{"ID":"A","SignalName":{}}}})",
            NoText("SignalName"), 5},
        BadFieldCase{
            "UpValueArray",
            R"({"appSetting":{"b_mode":5},"thresholdSetting":{"a":{"ID":"A","SignalName":"s",
                         "UpValue":[1],"UpReconverValue":1,"UpAlarmLevel":1}}})",
            NoText("UpValue"), 5},
        BadFieldCase{
            "Up2RecoveryObject",
            R"({"appSetting":{"b_mode":5},"thresholdSetting":{"a":{"ID":"A","SignalName":"s",
                         "Up2Value":1,"Up2ReconverValue":{},"Up2AlarmLevel":1}}})",
            NoText("Up2ReconverValue"), 5},
        // The first element is complete: no table may take its limits.
        BadFieldCase{"LastLevelOfLaterElement",
                     R"({"appSetting":{"b_mode":5},"thresholdSetting":{
                         "a":{"ID":"A","SignalName":"s","UpValue":1,"UpReconverValue":1,"UpAlarmLevel":1,
                              "LowValue":1,"LowReconverValue":1,"LowAlarmLevel":1},
                         "b":{"ID":"B","SignalName":"t","Low2Value":1,"Low2ReconverValue":1,
                              "Low2AlarmLevel":[1]}}})",
                     NoText("Low2AlarmLevel"), 5}));

}  // namespace
