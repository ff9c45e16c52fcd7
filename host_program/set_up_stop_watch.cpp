#include "set_up_stop_watch.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "stop_signals.h"

namespace loophost {

SetUpStopWatch::SetUpStopWatch()
    : watcher_([this] {
        // Short waits, so that the destructor's join returns promptly.
        while (!done_) {
          const int signal = WaitForStopSignal(std::chrono::milliseconds(50));
          if (signal == 0) continue;
          if (done_) {
            // Set-up ended while this wait ran: the signal is the run's to take.
            kill(getpid(), signal);
            break;
          }
          std::fprintf(stderr, "loophost: stop signal %d during set-up, exiting\n", signal);
          std::fflush(stderr);
          _exit(128 + signal);
        }
      }) {}

SetUpStopWatch::~SetUpStopWatch() {
  done_ = true;
  watcher_.join();
}

}  // namespace loophost
