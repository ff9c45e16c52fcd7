#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "host_program/run/host_run.h"
#include "loop_test_setup.h"
#include "simulated_field_device.h"
#include "thread_count.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

bool ThreadsBackTo(std::size_t count) {
  return WaitUntil([&] { return ThreadCount() == count; }, 5s, 1ms);
}

// Load, run until a round is stored, stop and unload, over and over in one
// process: every device thread ends before its library goes, nothing calls
// the host afterwards, and (under the sanitizers) nothing leaks.
TEST(LoophostCycles, LoadRunAndUnloadAThousandTimesInOneProcess) {
  const ScratchDirectory dir;
  bacnet::SimulatedFieldDevice simulator(FixedInputsSimulator());
  simulator.Start();
  const loophost::HostConfig config = loophost::ParseHostConfig(
      Json::writeString(Json::StreamWriterBuilder(), LoopConfig(dir, simulator.Port())));
  const std::size_t threads_before = ThreadCount();

  std::uint64_t late_calls = 0;
  for (int cycle = 0; cycle < 1000; ++cycle) {
    SCOPED_TRACE(cycle);
    loophost::HostCounters counters;
    std::mutex reports_mutex;
    std::vector<std::string> reports;
    loophost::HostHooks hooks;
    hooks.on_report = [&](const loophost::LoopRecord& record, int) {
      std::lock_guard<std::mutex> lock(reports_mutex);
      reports.emplace_back(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
    };
    hooks.on_log_line = [](const std::string&) {};
    hooks.wait_for_stop = [](const loophost::HostCounters& seen) {
      WaitUntil([&] { return seen.rounds != 0; }, 10s, 5ms);
      return 0;
    };
    {
      const loophost::PluginSet plugins(config);
      EXPECT_EQ(loophost::RunDevices(config, plugins, hooks, counters), 0);
      // A joined thread may stay listed for a moment until the kernel has
      // released it; one that outlived its device stays.
      EXPECT_TRUE(ThreadsBackTo(threads_before)) << "a device thread outlived its device";
    }
    EXPECT_GE(counters.rounds, 1u);
    EXPECT_EQ(counters.store_errors, 0u);
    std::lock_guard<std::mutex> lock(reports_mutex);
    ASSERT_FALSE(reports.empty());
    float first = 0;
    std::memcpy(&first, reports[0].data() + 4, sizeof first);
    EXPECT_EQ(first, kInputValues[0]);
    late_calls += counters.late_calls;
  }
  EXPECT_EQ(late_calls, 0u);
  simulator.Stop();
}

}  // namespace
