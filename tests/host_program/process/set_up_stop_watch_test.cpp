#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "host_program/process/set_up_stop_watch.h"
#include "host_program/process/stop_signals.h"

namespace {

bool Pending(int signal) {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, signal) == 1;
}

}  // namespace

// A SIGHUP taken during the set-up is handed on once: a second Finish (the
// run's next wait after a reload) must not reload again and again.
TEST(SetUpStopWatch, HandsASignalTakenDuringTheSetUpOnOnce) {
  loophost::BlockStopSignals();
  loophost::SetUpStopWatch watch;
  ASSERT_EQ(kill(getpid(), SIGHUP), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Pending(SIGHUP) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_FALSE(Pending(SIGHUP)) << "the watch never took the signal";
  EXPECT_EQ(watch.Finish(), SIGHUP);
  EXPECT_EQ(watch.Finish(), 0);
}
