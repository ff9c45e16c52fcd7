#pragma once

#include <gtest/gtest.h>
#include <json/reader.h>
#include <stdlib.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "captured_output.h"
#include "parse_json.h"
#include "record_bytes.h"
#include "recording_host.h"
#include "scoped_host_services.h"
#include "temporary_working_directory.h"
#include "test_data_device.h"

// What one InitSetting call did.
struct SettingOutcome {
  std::vector<std::string> lines;
  std::string error;  // what() of the exception that left, empty when none
  bool base_called = false;
  int result = 0;
};

// A dictionary with one signal, "held", in both sections.
inline const std::string kHeldDictionary = "[AI]\nheld=H1,H2\n[ALARM]\nheld=HA\n";

// A device with data id 42 and the loop device's model, the recording host,
// and an empty working directory for dictionary files.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = std::make_unique<TestDataDevice>(host_.get());
    device_->data_id = 42;
    device_->device_type = "zelk_loop_t_b";
  }
  void TearDown() override { device_.reset(); }

  SettingOutcome Apply(const Json::Value& settings) {
    host_->Clear();
    SettingOutcome outcome;
    {
      CapturedOutput output;
      try {
        outcome.result = device_->InitSetting(settings);
      } catch (const std::exception& error) {
        outcome.error = error.what();
      }
      outcome.lines = output.Lines();
    }
    const std::vector<HostCall> base = host_->CallsNamed("InitSetting");
    outcome.base_called = base.size() == 1 && base[0].settings == settings.toStyledString();
    return outcome;
  }
  SettingOutcome Apply(const std::string& json) { return Apply(ParseJson(json)); }

  // Reads `ini` as the device's own signal dictionary (mode 1); the file
  // goes again, so the call under test finds the directory as it was.
  void LoadDictionary(const std::string& ini) {
    const std::string path = "./ini/" + std::to_string(device_->data_id) + ".ini";
    WriteFile(path, ini);
    EXPECT_EQ(Apply(std::string(R"({"appSetting":{"b_mode":1}})")).error, "");
    std::filesystem::remove(path);
  }

  // The tables HoldEntries leaves that a refused or table-free setting keeps.
  static void ExpectHeldTablesKept(const TestDataDevice::LoadedSettings& after,
                                   const TestDataDevice::LoadedSettings& held) {
    EXPECT_EQ(after.ai, held.ai);
    EXPECT_EQ(after.alarm_ids, held.alarm_ids);
    EXPECT_EQ(after.signal_ids, held.signal_ids);
    EXPECT_EQ(after.signal_names, held.signal_names);
    EXPECT_EQ(after.up, held.up);
    EXPECT_EQ(after.low2, held.low2);
  }

  // Tables that earlier settings left, as a host gives them: "held" in the
  // dictionary, in the alarm ids and names, and in the upper and second
  // lower limits, both raised by a round. The mode is 1 afterwards.
  void HoldEntries() {
    EXPECT_EQ(Apply(std::string(R"({"appSetting":{"b_mode":5},"thresholdSetting":{"h":{
        "ID":"H","SignalName":"held","UpValue":1,"UpReconverValue":2,"UpAlarmLevel":3,
        "Low2Value":1,"Low2ReconverValue":2,"Low2AlarmLevel":3}}})"))
                  .error,
              "");
    device_->SetCurrentValue("held", 1.0);
    device_->RoundDone();
    EXPECT_EQ(Apply(std::string(R"({"appSetting":{"b_mode":3},"thresholdSetting":{"held":{
        "NMAlarmID":"N","ID":"I","SignalNumber":"S","SignalName":"held name"}}})"))
                  .error,
              "");
    LoadDictionary(kHeldDictionary);
    host_->Clear();
  }

  // The record id a round reports now.
  std::uint32_t ReportedRecordId() { return RecordId(ReportedRecord(*host_, *device_)); }

  TemporaryWorkingDirectory directory_;
  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
  ScopedHostServices services_{host_};
  std::unique_ptr<TestDataDevice> device_;
};

// The answer of RecordingHost::InitSetting, handed back unchanged.
constexpr int kBaseResult = 7;

inline std::vector<std::string> NoDictionaryLines() {
  return {"data_id:42 model:zelk_loop_t_b b ini not found", "parse ini/yaml filename:"};
}
