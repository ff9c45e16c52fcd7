#pragma once

#include <json/value.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "recording_host.h"
#include "scoped_host_services.h"
#include "test_data_device.h"

// Makes a fresh directory under /tmp the working directory, once per
// process: where the devices look for "./ini/". Its path, ending in "/";
// removed when the process exits.
inline const std::string& FuzzWorkingDirectory() {
  // Plain characters: the exit handler may run after static strings are gone.
  static char created[] = "/tmp/zelk_fuzz_XXXXXX";
  static const std::string path = [] {
    FUZZ_CHECK(mkdtemp(created) != nullptr, "mkdtemp");
    FUZZ_CHECK(chdir(created) == 0, "chdir");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(created, ignored);
    });
    return std::string(created) + "/";
  }();
  return path;
}

// A device built on the template with data id 42 and the loop device's
// model, recording its host calls.
struct FuzzDevice {
  FuzzDevice() {
    device = std::make_unique<TestDataDevice>(host.get());
    device->data_id = 42;
    device->device_type = "zelk_loop_t_b";
  }
  ~FuzzDevice() { device.reset(); }

  // InitSetting as a host calls it; true when no error left it. Errors must
  // be std::exceptions, so that a host can catch them.
  bool InitSetting(const Json::Value& settings) {
    host->Clear();
    try {
      device->InitSetting(settings);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  // A round that has current values, and change-report settings for the
  // given signal ids, to work on.
  void Round(const Json::Value& current_values, const std::vector<std::string>& signal_ids,
             FuzzInput& change_reports) {
    device->SetCurrentValues(current_values);
    device->ao_settings.clear();
    for (const std::string& key : signal_ids) {
      BAOSetting& setting = device->ao_settings[key];
      const std::uint8_t flags = change_reports.Byte();
      setting.abs_enable = flags & 1;
      setting.percent_enable = flags & 2;
      setting.period_enable = flags & 4;
      setting.abs_value = static_cast<float>(change_reports.Byte()) / 8.0f;
      setting.percent_value = static_cast<float>(change_reports.Byte());
      setting.period_minutes = static_cast<float>(change_reports.Byte());
      setting.last_value = static_cast<float>(static_cast<std::int8_t>(change_reports.Byte()));
    }
    host->Clear();
    device->RoundDone();
    FUZZ_CHECK(host->CallsNamed("SaveDeviceHistory").size() == 1, "the round did not end");
  }

  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  ScopedHostServices services{host};
  std::unique_ptr<TestDataDevice> device;
};
