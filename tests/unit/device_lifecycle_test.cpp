#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "captured_output.h"
#include "inspectable_loop_device.h"
#include "recording_host.h"

namespace {

using namespace std::chrono_literals;

// Well below the 5-second pause: a destructor that slept it out would fail.
constexpr auto kPromptly = 2500ms;

std::size_t CountLines(const CapturedOutput& output, const std::string& text) {
  const auto lines = output.Lines();
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
}

// A thread's first pass can take long to start under an emulator; wait for
// it rather than for a fixed time (well below the pause before the second).
bool WaitForLines(const CapturedOutput& output, const std::string& text, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (CountLines(output, text) < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class DeviceLifecycle : public ::testing::Test {
 protected:
  void SetUp() override { InstallHostServices(host_); }
  void TearDown() override { InstallHostServices(nullptr); }
  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
  CapturedOutput output_;
};

TEST_F(DeviceLifecycle, ConstructionStartsNoThreadAndPrintsNothing) {
  auto device = std::make_unique<InspectableLoopDevice>();
  EXPECT_EQ(device->DeviceType(), "zelk_loop_t_b");
  EXPECT_TRUE(device->socket_option_flag);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(output_.Text(), "");
  device.reset();
  EXPECT_EQ(output_.Text(), "");
}

TEST_F(DeviceLifecycle, DestructionRightAfterInitSettingStopsTheThreadPromptly) {
  auto device = std::make_unique<InspectableLoopDevice>();
  device->InitSetting(Json::Value());
  const auto start = std::chrono::steady_clock::now();
  device.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);
}

TEST_F(DeviceLifecycle, DestructionDuringThePauseWakesTheThread) {
  auto device = std::make_unique<InspectableLoopDevice>();
  device->InitSetting(Json::Value());
  ASSERT_TRUE(WaitForLines(output_, "zelk_loop_t_b::RefreshStatus", 1));
  std::this_thread::sleep_for(100ms);  // the first pass is over, the pause runs
  ASSERT_EQ(CountLines(output_, "zelk_loop_t_b::RefreshStatus"), 1u);
  const auto start = std::chrono::steady_clock::now();
  device.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);
}

TEST_F(DeviceLifecycle, DestructionDuringAnExchangeWaitsForItAndStartsNoFurtherRead) {
  std::promise<void> in_exchange;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> sends{0};
  host_->ScriptValues({1, 2, 3, 4, 5, 6, 7});
  host_->OnSend([&](unsigned) {
    if (sends++ == 0) {
      in_exchange.set_value();
      released.wait();
    }
  });
  auto device = std::make_unique<InspectableLoopDevice>();
  device->peer_address = "127.0.0.1:47808";
  device->InitSetting(Json::Value());
  in_exchange.get_future().wait();

  auto destroyed = std::async(std::launch::async, [&] { device.reset(); });
  EXPECT_EQ(destroyed.wait_for(300ms), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(destroyed.wait_for(kPromptly), std::future_status::ready);
  destroyed.get();
  EXPECT_EQ(sends.load(), 1);
  EXPECT_TRUE(host_->CallsNamed("SendSP").empty());
}

TEST_F(DeviceLifecycle, ASecondInitSettingStartsNoSecondThread) {
  auto device = std::make_unique<InspectableLoopDevice>();
  device->InitSetting(Json::Value());
  device->InitSetting(Json::Value());
  ASSERT_TRUE(WaitForLines(output_, "zelk_loop_t_b::RefreshStatus", 1));
  std::this_thread::sleep_for(500ms);  // a second thread would have printed by now
  EXPECT_EQ(CountLines(output_, "zelk_loop_t_b::RefreshStatus"), 1u);
  EXPECT_EQ(host_->CallsNamed("InitSetting").size(), 2u);
}

TEST_F(DeviceLifecycle, TwoHostThreadsGivingTheFirstSettingsAtOnceStartOneThread) {
  constexpr std::size_t kDevices = 8;
  std::vector<std::unique_ptr<InspectableLoopDevice>> devices;
  for (std::size_t i = 0; i < kDevices; ++i) devices.push_back(std::make_unique<InspectableLoopDevice>());
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  std::vector<std::future<int>> calls;
  for (auto& device : devices)
    for (int caller = 0; caller < 2; ++caller)
      calls.push_back(std::async(std::launch::async, [&device, started] {
        started.wait();
        return device->InitSetting(Json::Value());
      }));
  go.set_value();
  for (auto& call : calls) EXPECT_EQ(call.get(), 7);
  EXPECT_TRUE(WaitForLines(output_, "zelk_loop_t_b::RefreshStatus", kDevices));
  devices.clear();  // joins every thread that was started
  EXPECT_EQ(CountLines(output_, "zelk_loop_t_b::RefreshStatus"), kDevices);
}

TEST_F(DeviceLifecycle, InitSettingStampsTheDataIdAndReturnsTheHostResult) {
  auto device = std::make_unique<InspectableLoopDevice>();
  device->data_id = 0x01020304u;
  EXPECT_EQ(device->InitSetting(Json::Value()), 7);
  EXPECT_EQ(device->RecordSnapshot().id, 0x01020304u);
}

}  // namespace
