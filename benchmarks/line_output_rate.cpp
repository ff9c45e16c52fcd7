// Lines per second through LineOutput from many threads at once, each
// writing its lines as fast as it can, to /dev/null. The threads start
// together (the gate's own futex calls are a fixed few per thread). Run under
// `strace -c -f -e trace=futex` for the futex calls the lines cost.
//   line_output_rate [THREADS [LINES_PER_THREAD]]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_program/output/line_output.h"

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int lines = argc > 2 ? std::atoi(argv[2]) : 200;
  if (threads <= 0 || lines <= 0) {
    std::fprintf(stderr, "usage: line_output_rate [THREADS [LINES_PER_THREAD]]\n");
    return 2;
  }
  const auto out = loophost::LineOutput::ToFile("/dev/null", loophost::LineOutput::FileMode::kAppend);
  // A line of the size a device's report line has.
  const std::string line(160, 'x');
  std::mutex gate_mutex;
  std::condition_variable gate;
  bool open = false;
  std::vector<std::thread> writers;
  writers.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t)
    writers.emplace_back([&] {
      {
        std::unique_lock<std::mutex> lock(gate_mutex);
        gate.wait(lock, [&] { return open; });
      }
      for (int i = 0; i < lines; ++i) out->Write(line);
    });
  const auto start = std::chrono::steady_clock::now();
  {
    const std::lock_guard<std::mutex> lock(gate_mutex);
    open = true;
  }
  gate.notify_all();
  for (std::thread& writer : writers) writer.join();
  const std::uint64_t lost = out->Finish();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double total = static_cast<double>(threads) * lines;
  std::printf("%d threads x %d lines: %.3f s, %.0f lines/s, %llu lost\n", threads, lines, seconds,
              total / seconds, static_cast<unsigned long long>(lost));
  return lost == 0 ? 0 : 1;
}
