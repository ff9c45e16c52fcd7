#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "captured_output.h"
#include "joining_thread.h"
#include "loop_device_with_values.h"
#include "parse_json.h"
#include "record_bytes.h"
#include "recording_host.h"
#include "scoped_host_services.h"

namespace {

constexpr int kRestores = 150;
// Id and values all come from `i`, so a mix of two restores gives itself away: record 7 has id
// 1007 and seven times 7.0.
std::vector<unsigned char> RestoreRecord(int i) {
  zelk_loop_t_b_Data_t record{};
  record.id = 1000u + static_cast<unsigned>(i);
  for (unsigned k = 0; k < 7; ++k) {
    const float value = static_cast<float>(i);
    std::memcpy(reinterpret_cast<unsigned char*>(&record) + 4 + 4 * k, &value, 4);
  }
  std::vector<unsigned char> bytes(39);
  std::memcpy(bytes.data(), &record, 39);
  return bytes;
}

bool IsRestored(const std::vector<unsigned char>& bytes) {
  unsigned id = 0;
  std::memcpy(&id, bytes.data(), 4);
  // Also keeps `id - 1000` a valid index into the caller's times_restored.
  if (id < 1000u || id >= 1000u + kRestores) return false;
  const std::vector<unsigned char> restored = RestoreRecord(static_cast<int>(id - 1000u));
  // Stops at byte 32 (4 for the id, 28 for the values), since the round writes its own time into
  // the last 7.
  return std::equal(restored.begin(), restored.begin() + 32, bytes.begin());
}

TEST(RoundConcurrency, RestoresAgainstASamplingDeviceNeverTearOrInterleave) {
  auto host = std::make_shared<RecordingHost>();
  const ScopedHostServices services(host);
  host->ScriptValues(kSampledValues);
  CapturedOutput quiet;
  std::thread::id sampler_id;
  {
    LoopDeviceWithValues device;
    device.peer_address = "127.0.0.1:47808";
    device.ReadSettingsOnly(ParseJson(R"({"appSetting":{"b_mode":5},"thresholdSetting":{
        "t":{"ID":"A","SignalName":"t","UpValue":1,"UpReconverValue":0,"UpAlarmLevel":1}}})"));
    device.SetCurrentValue("t", 2.0);
    host->Clear();

    std::atomic<bool> restoring{true};
    std::atomic<int> passes{0};
    JoiningThread sampler(
        [&] {
          while (restoring) {
            device.do_sample();
            ++passes;
          }
        },
        [&] { restoring = false; });
    sampler_id = sampler.Id();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < kRestores; ++i) {
      // Keep restores and passes interleaved: a pass for every other restore.
      while (passes < i / 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      const std::vector<unsigned char> record = RestoreRecord(i);
      EXPECT_TRUE(device.LoadFromCache(record.data(), 39));
    }
    sampler.Join();
  }

  // Rounds never interleave: each report is followed by its own calls and
  // its history entry, with the same bytes, before the next report.
  const std::vector<std::string> round{"SendSP", "Reset", "CheckThresholdBool", "DoBatchCheckThreshold",
                                       "SaveDeviceHistory"};
  std::vector<HostCall> calls;
  for (const HostCall& call : host->Calls())
    if (call.name != "Send") calls.push_back(call);
  ASSERT_EQ(calls.size() % round.size(), 0u);
  std::vector<int> times_restored(kRestores, 0);
  std::size_t passes_reported = 0;
  for (std::size_t at = 0; at < calls.size(); at += round.size()) {
    for (std::size_t step = 0; step < round.size(); ++step)
      ASSERT_EQ(calls[at + step].name, round[step]) << "call " << at + step;
    const std::vector<unsigned char>& reported = calls[at].bytes;
    EXPECT_EQ(calls[at + round.size() - 1].bytes, reported);
    if (calls[at].thread == sampler_id) {
      // The sampling thread's round reports the seven values of its pass.
      EXPECT_EQ(RecordValues(reported), kSampledValues) << "round at call " << at;
      ++passes_reported;
    } else {
      ASSERT_TRUE(IsRestored(reported))
          << "round at call " << at << ": " << ::testing::PrintToString(RecordValues(reported));
      unsigned id = 0;
      std::memcpy(&id, reported.data(), 4);
      ++times_restored[id - 1000u];
    }
  }
  // Every restore reported once, none lost to a pass and none twice.
  EXPECT_EQ(times_restored, std::vector<int>(kRestores, 1));
  EXPECT_GT(passes_reported, 0u);
}

}  // namespace
