/*
 * Takes one plugin device through its life against a recording host: scripted readings go in, one
 * report is sent and saved, and the device is destroyed. The calls and the output are examined
 * only after the inner block has ended, when the device and the library object are gone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "captured_output.h"
#include "plugin_library.h"
#include "recording_host.h"
#include "scoped_host_services.h"

namespace {

using namespace std::chrono_literals;

TEST(PluginRun, ALoadedDeviceSamplesReportsAndStopsWhenDestroyed) {
  auto host = std::make_shared<RecordingHost>();
  const ScopedHostServices services(host);
  host->ScriptValues({1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f});
  CapturedOutput output;
  {
    PluginLibrary library(ZELK_PLUGIN_PATH);
    auto device = library.Create();
    auto* bacnet = dynamic_cast<OrvBacNetDevice*>(device.get());
    ASSERT_NE(bacnet, nullptr);
    bacnet->peer_address = "127.0.0.1:47808";
    device->data_id = 42;
    EXPECT_EQ(device->InitSetting(Json::Value()), 7);
    ASSERT_TRUE(host->WaitFor("SaveDeviceHistory", 1, 10s));
    // The device's destructor is plugin code, so the device has to go before the library does.
    device.reset();
  }
  const auto reports = host->CallsNamed("SendSP");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].data_type_id, 5156);
  EXPECT_EQ(reports[0].length, 39u);
  EXPECT_FALSE(reports[0].immediate);
  ASSERT_EQ(reports[0].bytes.size(), 39u);
  unsigned int id = 0;
  std::memcpy(&id, reports[0].bytes.data(), 4);
  EXPECT_EQ(id, 42u);
  float last = 0;
  // Offset 28 is the seventh float after the 4-byte id: 4 + 6 * 4.
  std::memcpy(&last, reports[0].bytes.data() + 28, 4);
  EXPECT_EQ(last, 7.5f);
  EXPECT_EQ(host->CallsNamed("SaveDeviceHistory")[0].bytes, reports[0].bytes);
  EXPECT_NE(output.Text().find("127.0.0.1:47808 get 0 22217 value:7.5\n"), std::string::npos);
}

}  // namespace
