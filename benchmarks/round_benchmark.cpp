// Cost of one reporting round with the evaluation running, per table size,
// with current values present (every signal evaluated) and absent: the round
// runs on every sampling thread every 5 s, on a small ARM host. Without
// services installed the host calls are dropped by the runtime; the
// "Loophost" cases install loophost's full services, history on disk, and
// count the process's CPU (the history writer's thread too) and the wall
// time until the round's entries are committed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "bench_services.h"
#include "host_program/output/stdout_line_capture.h"
#include "uni_data_device.h"
#include "zelk_loop_t_b_data.h"

namespace {

class BenchDevice : public UniDataDevice<zelk_loop_t_b_Data_t, OrvBacNetDevice, 5156> {
 public:
  int process_data(int, unsigned char*, int) override { return 0; }

  void Fill(int mode, int signals, bool with_values) {
    b_mode_ = mode;
    for (int i = 0; i < signals; ++i) {
      const std::string key = "signal" + std::to_string(i);
      aiSignalMap_[key] = {"0123456789" + std::to_string(i), key};
      upThresholdMap_[key] = ThresholdEntry{key + "001", 50.0f, 40.0f, false, 1};
      lowThresholdMap_[key] = ThresholdEntry{key + "003", 10.0f, 20.0f, false, 1};
      if (with_values) currentValues_[key] = 25.0 + i;
    }
  }
};

// `between`: run after each round, inside the timing.
void Round(benchmark::State& state, int mode, bool with_values,
           const std::function<void()>& between = nullptr) {
  // The device's log lines go where the host program takes them.
  const loophost::StdoutLineCapture dropped([](const std::string&) {});
  BenchDevice device;
  const auto signals = static_cast<int>(state.range(0));
  device.Fill(mode, signals, with_values);
  for (auto _ : state) {
    device.RoundDone();
    if (between) between();
  }
  // Seconds per signal of the table.
  state.counters["per_signal"] = benchmark::Counter(
      std::max(signals, 1), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void LoophostRound(benchmark::State& state, int mode) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("round_benchmark." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    loophost::HostCounters counters;
    const LoophostServices loophost = MakeLoophostServices(
        (dir / "history.db").string(), [](const loophost::LoopRecord&, int) {},
        counters);
    InstallHostServices(loophost.services);
    // Each round waits for its entries to be committed: the process's CPU
    // per round includes the writer's work, the wall time its commit.
    Round(state, mode, true, loophost.wait_until_stored);
    InstallHostServices(nullptr);
    state.counters["entries_dropped"] = static_cast<double>(counters.entries_dropped);
  }
  std::filesystem::remove_all(dir);
}

void SignalDictionaryRound(benchmark::State& state) { Round(state, 1, true); }
void SignalDictionaryRoundNoValues(benchmark::State& state) { Round(state, 1, false); }
void ThresholdTableRound(benchmark::State& state) { Round(state, 5, true); }
void ThresholdTableRoundNoValues(benchmark::State& state) { Round(state, 5, false); }
void LoophostSignalDictionaryRound(benchmark::State& state) { LoophostRound(state, 1); }
void LoophostThresholdTableRound(benchmark::State& state) { LoophostRound(state, 5); }

#define TABLE_SIZES Arg(0)->Arg(7)->Arg(100)->Arg(1000)->Arg(10000)
BENCHMARK(SignalDictionaryRound)->TABLE_SIZES;
BENCHMARK(SignalDictionaryRoundNoValues)->TABLE_SIZES;
BENCHMARK(ThresholdTableRound)->TABLE_SIZES;
BENCHMARK(ThresholdTableRoundNoValues)->TABLE_SIZES;
BENCHMARK(LoophostSignalDictionaryRound)->TABLE_SIZES->MeasureProcessCPUTime();
BENCHMARK(LoophostThresholdTableRound)->TABLE_SIZES->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
