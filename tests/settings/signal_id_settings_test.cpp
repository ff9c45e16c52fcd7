#include <map>
#include <string>
#include <vector>

#include "settings_fixture.h"

namespace {

using TextTable = std::map<std::string, std::string>;

struct SignalIdCase {
  const char* name;
  std::string threshold_setting;   // JSON text; empty: no "thresholdSetting"
  std::vector<std::string> lines;  // after "InitSetting 42 b_mode_:3"
  // Both tables are the full expected content after the call, entries held from before included.
  TextTable ids;
  TextTable names;
};
void PrintTo(const SignalIdCase& c, std::ostream* out) { *out << c.name; }

// An id text joins NMAlarmID, ID and SignalNumber in that order, with a semicolon after each part,
// the last one too.
const TextTable kHeldIds{{"held", "N;I;S;"}};
const TextTable kHeldNames{{"held", "held name"}};

// Works on its own copy of the table, so the held constants stay as they are; a key present in
// both takes the added value.
TextTable With(TextTable table, const TextTable& added) {
  for (const auto& [key, value] : added) table[key] = value;
  return table;
}

class SignalIdSettings : public SettingsTest, public ::testing::WithParamInterface<SignalIdCase> {};

TEST_P(SignalIdSettings, BuildsAlarmIdsAndNamesAndLogsThem) {
  const SignalIdCase& c = GetParam();
  HoldEntries();
  // Without this check, a case that expects the held entries unchanged would prove nothing about
  // keeping them.
  ASSERT_EQ(device_->Loaded().signal_ids, kHeldIds);
  ASSERT_EQ(device_->Loaded().signal_names, kHeldNames);
  // Only "known" and "big" have a level and a value; the other signals in the cases print 0 for
  // both.
  const std::map<std::string, int> levels{{"known", 4}, {"big", -2}};
  const std::map<std::string, float> values{{"known", 2.5f}, {"big", 1234567.0f}};
  device_->signal_levels = levels;
  device_->signal_values = values;

  // The object is left open here so that the threshold part can be appended; Apply gets it with
  // the closing brace.
  std::string settings = R"({"appSetting":{"b_mode":3})";
  if (!c.threshold_setting.empty()) settings += R"(,"thresholdSetting":)" + c.threshold_setting;
  const SettingOutcome outcome = Apply(settings + "}");

  std::vector<std::string> lines{"InitSetting 42 b_mode_:3"};
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.lines, lines);
  EXPECT_TRUE(outcome.base_called);
  EXPECT_EQ(device_->Loaded().signal_ids, c.ids);
  EXPECT_EQ(device_->Loaded().signal_names, c.names);
  // The log looks the host's tables up without adding to them.
  EXPECT_EQ(device_->signal_levels, levels);
  EXPECT_EQ(device_->signal_values, values);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignalIdSettings,
    ::testing::Values(
        SignalIdCase{"Missing", "", {"here 1"}, kHeldIds, kHeldNames},
        SignalIdCase{"Null", "null", {"here 1"}, kHeldIds, kHeldNames},
        SignalIdCase{"Scalar", "5", {"here 1", "here 2"}, kHeldIds, kHeldNames},
        SignalIdCase{"CompleteMembersInNameOrder",
                     R"({"known":{"SignalName":"Temp","NMAlarmID":"N","ID":7,"SignalNumber":"Q"},
                         "big":{"SignalName":"Big","NMAlarmID":1.5,"ID":"I","SignalNumber":2}})",
                     {"here 1", "here 2", "here big", "mobile:big:1.5;I;2; level:-2 value:1.23457e+06",
                      "here known", "mobile:known:N;7;Q; level:4 value:2.5"},
                     With(kHeldIds, {{"big", "1.5;I;2;"}, {"known", "N;7;Q;"}}),
                     With(kHeldNames, {{"big", "Big"}, {"known", "Temp"}})},
        SignalIdCase{
            "UnknownKeyPrintsZeros",
            R"({"s":{"ID":"P","SignalNumber":"Q"}})",
            {"here 1", "here 2", "here s", "42 NMAlarmID is missing", "mobile:s:;P;Q; level:0 value:0"},
            With(kHeldIds, {{"s", ";P;Q;"}}),
            kHeldNames},
        SignalIdCase{"NoIdFieldsEmptyName",
                     R"({"s":{"SignalName":"","ID":null}})",
                     {"here 1", "here 2", "here s", "42 NMAlarmID is missing", "42 ID is missing",
                      "42 SignalNumber is missing", "mobile:s:;;; level:0 value:0"},
                     With(kHeldIds, {{"s", ";;;"}}),
                     With(kHeldNames, {{"s", ""}})},
        SignalIdCase{"EmptyTextsArePresent",
                     R"({"s":{"NMAlarmID":"","ID":"","SignalNumber":""}})",
                     {"here 1", "here 2", "here s", "mobile:s:;;; level:0 value:0"},
                     With(kHeldIds, {{"s", ";;;"}}),
                     kHeldNames},
        SignalIdCase{"ReplacesEarlierId",
                     R"({"held":{"ID":"new"}})",
                     {"here 1", "here 2", "here held", "42 NMAlarmID is missing",
                      "42 SignalNumber is missing", "mobile:held:;new;; level:0 value:0"},
                     {{"held", ";new;;"}},
                     kHeldNames},
        SignalIdCase{"NonObjectMembers",
                     R"({"n":5,"t":"x","a":[1],"z":null})",
                     {"here 1", "here 2", "here a", "here n", "here t", "here z"},
                     kHeldIds,
                     kHeldNames}));

}  // namespace
