// Cost of one reporting round with the evaluation running, per table size:
// the round runs on every sampling thread every 5 s, on a small ARM host.
#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>
#include <string>

#include "uni_data_device.h"
#include "zelk_loop_t_b_data.h"

namespace {

class BenchDevice : public UniDataDevice<zelk_loop_t_b_Data_t, OrvBacNetDevice, 5156> {
 public:
  int process_data(int, unsigned char*, int) override { return 0; }

  void Fill(int mode, int signals) {
    b_mode_ = mode;
    for (int i = 0; i < signals; ++i) {
      const std::string key = "signal" + std::to_string(i);
      aiSignalMap_[key] = {"0123456789" + std::to_string(i), key};
      upThresholdMap_[key] = ThresholdEntry{key + "001", 50.0f, 40.0f, false, 1};
      lowThresholdMap_[key] = ThresholdEntry{key + "003", 10.0f, 20.0f, false, 1};
      currentValues_[key] = 25.0 + i;
    }
  }
};

void Round(benchmark::State& state, int mode) {
  std::ostringstream sink;
  std::streambuf* previous = std::cout.rdbuf(sink.rdbuf());
  BenchDevice device;
  device.Fill(mode, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    device.RoundDone();
    sink.str(std::string());
  }
  std::cout.rdbuf(previous);
}

void SignalDictionaryRound(benchmark::State& state) { Round(state, 1); }
void ThresholdTableRound(benchmark::State& state) { Round(state, 5); }

BENCHMARK(SignalDictionaryRound)->Arg(0)->Arg(7)->Arg(100);
BENCHMARK(ThresholdTableRound)->Arg(7)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
