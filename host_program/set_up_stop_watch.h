#pragma once

#include <atomic>
#include <thread>

namespace loophost {

// While alive, a stop signal ends the process at once with 128 + the signal,
// told on standard error: loading a plug-in or setting up a device may wait
// on something that never comes, and nothing is running yet that a stop must
// wind down (entries written so far are committed). Once it is gone, stop
// signals queue for WaitForStopSignal again. The signals must be blocked.
class SetUpStopWatch {
 public:
  SetUpStopWatch();
  ~SetUpStopWatch();
  SetUpStopWatch(const SetUpStopWatch&) = delete;
  SetUpStopWatch& operator=(const SetUpStopWatch&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread watcher_;
};

}  // namespace loophost
