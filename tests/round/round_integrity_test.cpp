#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "captured_output.h"
#include "record_bytes.h"
#include "recording_host.h"
#include "round_fixture.h"
#include "scoped_host_services.h"
#include "zelk_loop_t_b.h"

namespace {

using namespace std::chrono_literals;

// Far longer than any restore or round takes; only a wait for the pass to
// end (which cannot come while the pass is held in the hook) runs out.
constexpr auto kNoWaitForThePass = 5s;

std::vector<unsigned char> CachedRecord() {
  std::vector<unsigned char> bytes(39);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(0x40 + i);
  return bytes;
}

// A loop device reading kSampledValues through the scripted exchange, driven
// pass by pass on the test thread; host threads act from the send hook.
class PassAndHostThread : public ::testing::Test {
 protected:
  PassAndHostThread() {
    device_ = std::make_unique<zelk_loop_t_b>();
    device_->peer_address = "127.0.0.1:47808";
    host_->ScriptValues(kSampledValues);
  }
  ~PassAndHostThread() override { device_.reset(); }

  // Runs `action` on a host thread from inside the send of `instance`,
  // while the pass holds the exchange lock; true when it finished without
  // waiting for the pass.
  bool RunDuringRead(unsigned instance, std::function<void()> action) {
    bool finished = false;
    std::future<void> done;
    host_->OnSend([&](unsigned sent) {
      if (sent != instance) return;
      done = std::async(std::launch::async, action);
      finished = done.wait_for(kNoWaitForThePass) == std::future_status::ready;
    });
    device_->do_sample();
    host_->OnSend(nullptr);
    if (done.valid()) done.get();
    return finished;
  }

  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
  ScopedHostServices services_{host_};
  CapturedOutput quiet_;
  std::unique_ptr<zelk_loop_t_b> device_;
};

TEST_F(PassAndHostThread, ARestoreDuringThePassLandsWhollyBeforeItsValues) {
  const std::vector<unsigned char> cached = CachedRecord();
  // The seventh read: a restore waiting for the pass's lock used to get in
  // between the last read and the pass's round and wipe the pass.
  EXPECT_TRUE(RunDuringRead(22217, [&] { device_->LoadFromCache(cached.data(), 39); }));

  const auto reports = host_->CallsNamed("SendSP");
  const auto history = host_->CallsNamed("SaveDeviceHistory");
  ASSERT_EQ(reports.size(), 2u);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(RecordWithoutTime(reports[0].bytes), RecordWithoutTime(cached));
  EXPECT_NE(reports[0].thread, std::this_thread::get_id());
  // The pass's round reports its seven values, on the restored record's id.
  EXPECT_EQ(reports[1].thread, std::this_thread::get_id());
  EXPECT_EQ(RecordValues(reports[1].bytes), kSampledValues);
  EXPECT_EQ(std::vector<unsigned char>(reports[1].bytes.begin(), reports[1].bytes.begin() + 4),
            std::vector<unsigned char>(cached.begin(), cached.begin() + 4));
  for (std::size_t i = 0; i < reports.size(); ++i) EXPECT_EQ(history[i].bytes, reports[i].bytes);
}

TEST_F(PassAndHostThread, AFailedPassLeavesARestoreWhole) {
  const std::vector<unsigned char> cached = CachedRecord();
  host_->Script(22211, {ScriptedRead::kReceiveFails, 0});
  EXPECT_TRUE(RunDuringRead(22205, [&] { device_->LoadFromCache(cached.data(), 39); }));

  // The restore's round reported the cached record untouched by the pass.
  const auto reports = host_->CallsNamed("SendSP");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(RecordWithoutTime(reports[0].bytes), RecordWithoutTime(cached));
  // Afterwards the record holds the values read before the failure, as any
  // failed pass leaves them.
  std::vector<float> expected = RecordValues(cached);
  for (int k = 0; k < 4; ++k) expected[k] = kSampledValues[k];
  EXPECT_EQ(RecordValues(ReportedRecord(*host_, *device_)), expected);
}

TEST_F(PassAndHostThread, ARestoreOrRoundFromAHostThreadNeverWaitsForThePass) {
  const std::vector<unsigned char> cached = CachedRecord();
  EXPECT_TRUE(RunDuringRead(22205, [&] {
    device_->LoadFromCache(cached.data(), 39);
    device_->RoundDone();
  }));
  const auto reports = host_->CallsNamed("SendSP");
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(RecordWithoutTime(reports[0].bytes), RecordWithoutTime(cached));
  EXPECT_EQ(RecordWithoutTime(reports[1].bytes), RecordWithoutTime(cached));
  EXPECT_EQ(RecordValues(reports[2].bytes), kSampledValues);
}

TEST_F(PassAndHostThread, AHostHoldingTheExchangeLockCanRestoreWhileAPassWaitsForIt) {
  const std::vector<unsigned char> cached = CachedRecord();
  auto pass = std::async(std::launch::async, [&] {
    boost::unique_lock<boost::mutex> host_exchange(device_->exchange_mutex);
    // The pass starts and queues for the lock this thread holds.
    auto sampling = std::async(std::launch::async, [&] { device_->do_sample(); });
    auto restore = std::async(std::launch::async, [&] { device_->LoadFromCache(cached.data(), 39); });
    const bool restored = restore.wait_for(kNoWaitForThePass) == std::future_status::ready;
    host_exchange.unlock();
    restore.get();
    sampling.get();
    return restored;
  });
  EXPECT_TRUE(pass.get());
  const auto reports = host_->CallsNamed("SendSP");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(RecordWithoutTime(reports[0].bytes), RecordWithoutTime(cached));
  EXPECT_EQ(RecordValues(reports[1].bytes), kSampledValues);
}

using RecordPointer = RoundFixture;

// A host may queue the report (its fourth argument is false) and read the
// bytes later: they must live with the device, not in the round's frame.
TEST_F(RecordPointer, StaysValidAndUnchangedUntilTheNextRound) {
  const float first[7] = {1, 2, 3, 4, 5, 6, 7};
  device_.StorePassValues(first, 7);
  device_.RoundDone();

  const HostCall report = host_->CallsNamed("SendSP").at(0);
  const HostCall stored = host_->CallsNamed("SaveDeviceHistory").at(0);
  EXPECT_EQ(report.address, stored.address);
  const auto* device_begin = reinterpret_cast<const unsigned char*>(&device_);
  ASSERT_TRUE(report.address >= device_begin && report.address + 39 <= device_begin + sizeof device_);

  // A pass writing the record meanwhile does not touch what was reported.
  const float second[7] = {9, 9, 9, 9, 9, 9, 9};
  device_.StorePassValues(second, 7);
  EXPECT_EQ(std::vector<unsigned char>(report.address, report.address + 39), report.bytes);

  device_.RoundDone();
  EXPECT_EQ(RecordValues(std::vector<unsigned char>(report.address, report.address + 39)),
            std::vector<float>(second, second + 7));
}

}  // namespace
