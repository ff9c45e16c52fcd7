#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace loophost {

// Takes the stop signals while the program loads its plug-ins and sets its
// devices up, where a plug-in may wait on something that never comes. A
// signal then is handed on by Finish, for a clean stop, when the set-up ends
// within kGrace; otherwise the process ends at once with 128 + the signal,
// told on standard error (entries committed so far stay). After Finish,
// stop signals queue for WaitForStopSignal again. The signals must be blocked.
class SetUpStopWatch {
 public:
  static constexpr std::chrono::seconds kGrace{1};

  SetUpStopWatch();
  ~SetUpStopWatch();
  SetUpStopWatch(const SetUpStopWatch&) = delete;
  SetUpStopWatch& operator=(const SetUpStopWatch&) = delete;

  // Ends the watch: the stop signal that came during the set-up, or 0; a
  // later call gives 0, so a SIGHUP is handed on once.
  int Finish();

 private:
  void Watch();

  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  int signal_ = 0;
  std::thread watcher_;
};

}  // namespace loophost
