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
#include "recording_host.h"
#include "test_data_device.h"

// A fresh directory under /tmp as the working directory while alive.
class TemporaryWorkingDirectory {
 public:
  TemporaryWorkingDirectory() : previous_(std::filesystem::current_path()) {
    char pattern[] = "/tmp/zelk_settings_XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~TemporaryWorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryWorkingDirectory(const TemporaryWorkingDirectory&) = delete;
  TemporaryWorkingDirectory& operator=(const TemporaryWorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Writes a file below the working directory, with its directories.
inline void WriteFile(const std::string& path, const std::string& content) {
  const std::filesystem::path file(path);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

inline Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  Json::Value value;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &value, &errors))
    throw std::invalid_argument("bad test JSON: " + errors);
  return value;
}

// What one InitSetting call did.
struct SettingOutcome {
  std::vector<std::string> lines;
  std::string error;  // what() of the exception that left, empty when none
  bool base_called = false;
  int result = 0;
};

// A device with data id 42 and the loop device's model, the recording host,
// and an empty working directory for dictionary files.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallHostServices(host_);
    device_ = std::make_unique<TestDataDevice>(host_.get());
    device_->data_id = 42;
    device_->device_type = "zelk_loop_t_b";
  }
  void TearDown() override {
    device_.reset();
    InstallHostServices(nullptr);
  }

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
    outcome.base_called = base.size() == 1 && base[0].texts[0] == settings.toStyledString();
    return outcome;
  }
  SettingOutcome Apply(const std::string& json) { return Apply(ParseJson(json)); }

  TemporaryWorkingDirectory directory_;
  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
  std::unique_ptr<TestDataDevice> device_;
};

// The answer of RecordingHost::InitSetting, handed back unchanged.
constexpr int kBaseResult = 7;

inline std::vector<std::string> NoDictionaryLines() {
  return {"data_id:42 model:zelk_loop_t_b b ini not found", "parse ini/yaml filename:"};
}
