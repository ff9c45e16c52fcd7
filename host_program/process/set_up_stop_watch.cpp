#include "host_program/process/set_up_stop_watch.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "host_program/log/host_message.h"
#include "host_program/process/stop_signals.h"

namespace loophost {

SetUpStopWatch::SetUpStopWatch() : watcher_([this] { Watch(); }) {}

SetUpStopWatch::~SetUpStopWatch() { Finish(); }

int SetUpStopWatch::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  finished_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  return std::exchange(signal_, 0);  // handed on once
}

void SetUpStopWatch::Watch() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (done_) return;
    }
    // Short waits, so that Finish returns promptly.
    const int signal = WaitForStopSignal(std::chrono::milliseconds(50));
    if (signal == 0) continue;
    std::unique_lock<std::mutex> lock(mutex_);
    signal_ = signal;
    if (finished_.wait_for(lock, kGrace, [this] { return done_; })) return;
    Tell(Priority::kInfo, "stop signal %d during set-up, exiting", signal);
    _exit(128 + signal);
  }
}

}  // namespace loophost
