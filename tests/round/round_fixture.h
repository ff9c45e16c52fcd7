#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "captured_output.h"
#include "parse_json.h"
#include "recording_host.h"
#include "scoped_host_services.h"
#include "temporary_working_directory.h"
#include "test_data_device.h"

// A device on the template with a recording host and a quiet std::cout.
class RoundFixture : public ::testing::Test {
 protected:
  // Gives the device its settings as a host does, with `ini` as its signal
  // dictionary while they are read; neither the call nor its log stays in
  // what the test then checks.
  void Configure(const std::string& settings, const std::string& ini = "") {
    const std::string dictionary = "./ini/" + std::to_string(device_.data_id) + ".ini";
    if (!ini.empty()) WriteFile(dictionary, ini);
    {
      CapturedOutput quiet;
      device_.InitSetting(ParseJson(settings));
    }
    std::filesystem::remove(dictionary);
    host_->Clear();
  }

  TemporaryWorkingDirectory directory_;
  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
  // Before the device: a device keeps the services installed when it is built.
  ScopedHostServices services_{host_};
  CapturedOutput output_;
  TestDataDevice device_{host_.get()};
};
