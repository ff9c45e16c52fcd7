#include <stdexcept>
#include <string>

#include "settings_fixture.h"

namespace {

// A field that the settings read as a text, given as an array or an object.
struct BadFieldCase {
  const char* name;
  const char* settings;
  std::string error;
  // This is 1, the mode HoldEntries leaves, when the failure comes before b_mode is stored;
  // otherwise it is the document's own b_mode, 3 or 5.
  int mode_after;
};

// The error holds only the field's own name, not the element around it, so a bad "ID" gives the
// same text in modes 3 and 5.
std::string NoText(const std::string& field) {
  return "settings field \"" + field + "\" is an array or an object, not a text or a number";
}
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const BadFieldCase& c, std::ostream* out) { *out << c.name; }

class SettingsBadField : public SettingsTest, public ::testing::WithParamInterface<BadFieldCase> {
 protected:
  // Calls InitSetting directly because Apply catches any std::exception and keeps only its text,
  // while here the type matters too. Another exception type leaves this method and fails the test;
  // no exception gives a text that matches none of the expected errors.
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
  HoldEntries();
  const TestDataDevice::LoadedSettings held = device_->Loaded();
  // These checks make sure the snapshot holds entries, with their flags raised; comparing empty
  // tables later would prove nothing.
  ASSERT_EQ(held.up.count("held"), 1u);
  ASSERT_TRUE(std::get<kActive>(held.up.at("held")));
  ASSERT_TRUE(std::get<kActive>(held.low2.at("held")));
  // HoldEntries gave NMAlarmID "N", ID "I" and SignalNumber "S"; they are joined in that order,
  // each followed by a semicolon.
  ASSERT_EQ(held.signal_ids.at("held"), "N;I;S;");
  // A new id, so the failing call is seen stamping it.
  device_->data_id = 43;

  EXPECT_EQ(InvalidArgument(ParseJson(c.settings)), c.error);
  // HoldEntries cleared the host's record, so zero calls means that the exception left before the
  // base was reached.
  EXPECT_EQ(host_->CallsNamed("InitSetting").size(), 0u);
  const TestDataDevice::LoadedSettings after = device_->Loaded();
  EXPECT_EQ(after.mode, c.mode_after);
  ExpectHeldTablesKept(after, held);
  // HoldEntries fills only the upper and second lower limits, so ExpectHeldTablesKept does not
  // look at these two; they must still be empty.
  EXPECT_TRUE(after.up2.empty());
  EXPECT_TRUE(after.low.empty());
  EXPECT_EQ(ReportedRecordId(), 43u);

  const SettingOutcome good = Apply(std::string(
      R"({"appSetting":{"b_mode":5},"thresholdSetting":{"a":{"ID":"G","SignalName":"g",
          "UpValue":1,"UpReconverValue":2,"UpAlarmLevel":3}}})"));
  EXPECT_EQ(good.error, "");
  EXPECT_TRUE(good.base_called);
  // Mode 5 replaces the table rather than adding to it: "held" is gone and only "g" remains, not
  // active, with alarm id "G" plus "001".
  EXPECT_EQ(device_->Loaded().up,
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
        BadFieldCase{"SignalIdsNotAnObject", R"({"appSetting":{"b_mode":3},"thresholdSetting":[{"ID":"A"}]})",
                     "settings field \"thresholdSetting\" is an array, not an object", 3},
        BadFieldCase{"SignalNameArray",
                     R"({"appSetting":{"b_mode":3},"thresholdSetting":{
                         "a":{"ID":"stored?"},"b":{"SignalName":["x"]}}})",
                     NoText("SignalName"), 3},
        BadFieldCase{"NMAlarmIdObject",
                     R"({"appSetting":{"b_mode":3},"thresholdSetting":{"a":{"NMAlarmID":{}}}})",
                     NoText("NMAlarmID"), 3},
        BadFieldCase{"SignalIdArray", R"({"appSetting":{"b_mode":3},"thresholdSetting":{"a":{"ID":[]}}})",
                     NoText("ID"), 3},
        BadFieldCase{"SignalNumberObject",
                     R"({"appSetting":{"b_mode":3},"thresholdSetting":{"a":{"SignalNumber":{"n":1}}}})",
                     NoText("SignalNumber"), 3},
        BadFieldCase{"ThresholdIdArray",
                     R"({"appSetting":{"b_mode":5},"thresholdSetting":{"a":{"ID":["A"],"SignalName":"s"}}})",
                     NoText("ID"), 5},
        BadFieldCase{"ThresholdNameObject",
                     R"({"appSetting":{"b_mode":5},"thresholdSetting":{"a":{"ID":"A","SignalName":{}}}})",
                     NoText("SignalName"), 5},
        BadFieldCase{"UpValueArray",
                     R"({"appSetting":{"b_mode":5},"thresholdSetting":{"a":{"ID":"A","SignalName":"s",
                         "UpValue":[1],"UpReconverValue":1,"UpAlarmLevel":1}}})",
                     NoText("UpValue"), 5},
        BadFieldCase{"Up2RecoveryObject",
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
