#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "host_program/process/stop_signals.h"

namespace {


// A SIGHUP halfway through a run with a time limit (a reload) does not
// start the time again: the wait after it ends when the run's time is up.
TEST(RunTimeLimit, ASighupDoesNotStartTheTimeAgain) {
  loophost::BlockStopSignals();
  constexpr std::chrono::milliseconds kLimit{1000};
  loophost::RunTimeLimit limit{kLimit};
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(getpid(), SIGHUP), 0);
  // The first wait fixes the time; the signal waits pending until then.
  EXPECT_EQ(limit.Wait(), SIGHUP);
  std::this_thread::sleep_until(start + kLimit * 6 / 10);
  EXPECT_EQ(limit.Wait(), 0);
  const auto ended = std::chrono::steady_clock::now() - start;
  // Started again, the second wait would end at 1.6 s at the earliest.
  EXPECT_LT(ended, kLimit * 14 / 10)
      << std::chrono::duration_cast<std::chrono::milliseconds>(ended).count() << " ms";
  EXPECT_GE(ended, kLimit);
  // Once the time is up, every further wait ends at once.
  EXPECT_EQ(limit.Wait(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kLimit * 14 / 10);
}

}  // namespace
