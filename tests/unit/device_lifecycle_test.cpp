#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "captured_output.h"
#include "record_bytes.h"
#include "recording_host.h"
#include "scoped_host_services.h"
#include "thread_count.h"
#include "wait_until.h"
#include "zelk_loop_t_b.h"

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
  return WaitUntil([&] { return CountLines(output, text) >= count; }, 3s);
}

class DeviceLifecycle : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
  ScopedHostServices services_{host_};
  CapturedOutput output_;
};

// Thread counts below are upper bounds (see ThreadCount): a thread the device
// started shows at once, since std::thread's constructor starts it.
TEST_F(DeviceLifecycle, ConstructionStartsNoThreadAndPrintsNothing) {
  const std::size_t threads_before = SettledThreadCount();
  auto device = std::make_unique<zelk_loop_t_b>();
  EXPECT_EQ(device->DeviceType(), "zelk_loop_t_b");
  EXPECT_TRUE(device->socket_option_flag);
  // No thread of the device: nothing can print later.
  EXPECT_LE(ThreadCount(), threads_before);
  EXPECT_EQ(output_.Text(), "");
  device.reset();
  EXPECT_EQ(output_.Text(), "");
}

TEST_F(DeviceLifecycle, DestructionRightAfterInitSettingStopsTheThreadPromptly) {
  auto device = std::make_unique<zelk_loop_t_b>();
  device->InitSetting(Json::Value());
  const auto start = std::chrono::steady_clock::now();
  device.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);
}

TEST_F(DeviceLifecycle, DestructionDuringThePauseWakesTheThread) {
  host_->ScriptValues({1, 2, 3, 4, 5, 6, 7});
  auto device = std::make_unique<zelk_loop_t_b>();
  device->peer_address = "127.0.0.1:47808";
  device->InitSetting(Json::Value());
  // The round's last call ends the first pass; the pause follows.
  ASSERT_TRUE(host_->WaitFor("SaveDeviceHistory", 1, 3s));
  ASSERT_EQ(CountLines(output_, "zelk_loop_t_b::RefreshStatus"), 1u);
  const auto start = std::chrono::steady_clock::now();
  device.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);
}

// Destruction while the pass is inside the exchange of one read (the index
// given): it waits for that exchange, starts no further read and, even
// after the seventh, runs no round.
class DestructionDuringAnExchange : public DeviceLifecycle, public ::testing::WithParamInterface<int> {};

TEST_P(DestructionDuringAnExchange, WaitsForItAndEndsThePassWithoutARound) {
  const int held = GetParam();
  std::promise<void> in_exchange;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> sends{0};
  host_->ScriptValues({1, 2, 3, 4, 5, 6, 7});
  host_->OnSend([&](unsigned) {
    if (sends++ == held) {
      in_exchange.set_value();
      released.wait();
    }
  });
  auto device = std::make_unique<zelk_loop_t_b>();
  zelk_loop_t_b* const destroying = device.get();
  device->peer_address = "127.0.0.1:47808";
  device->InitSetting(Json::Value());
  ASSERT_EQ(in_exchange.get_future().wait_for(10s), std::future_status::ready);

  auto destroyed = std::async(std::launch::async, [&] { device.reset(); });
  // Time given to a destructor that would not wait: it must still be busy.
  EXPECT_EQ(destroyed.wait_for(300ms), std::future_status::timeout);
  // The exchange ends only once the stop is asked, whatever the scheduling.
  EXPECT_TRUE(WaitUntil([&] { return destroying->StopRequested(); }, 3s));
  release.set_value();
  EXPECT_EQ(destroyed.wait_for(kPromptly), std::future_status::ready);
  destroyed.get();
  EXPECT_EQ(sends.load(), held + 1);
  EXPECT_TRUE(host_->CallsNamed("SendSP").empty());
}

INSTANTIATE_TEST_SUITE_P(Reads, DestructionDuringAnExchange, ::testing::Values(0, 6),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "read_" + std::to_string(info.param + 1);
                         });

TEST_F(DeviceLifecycle, ASecondInitSettingStartsNoSecondThread) {
  const std::size_t threads_before = SettledThreadCount();
  auto device = std::make_unique<zelk_loop_t_b>();
  device->InitSetting(Json::Value());
  device->InitSetting(Json::Value());
  EXPECT_LE(ThreadCount(), threads_before + 1);
  ASSERT_TRUE(WaitForLines(output_, "zelk_loop_t_b::RefreshStatus", 1));
  EXPECT_EQ(CountLines(output_, "zelk_loop_t_b::RefreshStatus"), 1u);
  EXPECT_EQ(host_->CallsNamed("InitSetting").size(), 2u);
}

TEST_F(DeviceLifecycle, TwoHostThreadsGivingTheFirstSettingsAtOnceStartOneThread) {
  constexpr std::size_t kDevices = 8;
  std::vector<std::unique_ptr<zelk_loop_t_b>> devices;
  for (std::size_t i = 0; i < kDevices; ++i) devices.push_back(std::make_unique<zelk_loop_t_b>());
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
  auto device = std::make_unique<zelk_loop_t_b>();
  device->data_id = 0x01020304u;
  EXPECT_EQ(device->InitSetting(Json::Value()), 7);
  // Without a peer the device's own passes make no round: this one is ours.
  EXPECT_EQ(RecordId(ReportedRecord(*host_, *device)), 0x01020304u);
}

}  // namespace
