#pragma once

#include <chrono>
#include <optional>

namespace loophost {

// SIGINT, SIGTERM and SIGHUP are blocked in the calling thread and in every
// thread started after it, then taken synchronously by WaitForStopSignal: no
// handler runs in the middle of a device thread's work. For the commands
// that wait for their stop (run, demo): call it first in main.
void BlockStopSignals();
// For every other command: the stop signals end it at once, whatever mask
// it inherited.
void UnblockStopSignals();
// A closed pipe or socket is then a failed write (EPIPE), told and counted,
// instead of the end of the process.
void IgnoreBrokenPipes();

// The stop signal that came, or 0 when `limit` passed first (no limit: wait
// for a signal).
int WaitForStopSignal(std::optional<std::chrono::milliseconds> limit);

// The waits of one run: each returns the stop signal that came, or 0 once
// the run's time is up. The time is counted from the first wait, so waits
// after a reload (SIGHUP) end when the first would have. No limit: only a
// signal ends a wait.
class RunTimeLimit {
 public:
  explicit RunTimeLimit(std::optional<std::chrono::milliseconds> limit) : limit_(limit) {}
  int Wait();

 private:
  const std::optional<std::chrono::milliseconds> limit_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

}  // namespace loophost
