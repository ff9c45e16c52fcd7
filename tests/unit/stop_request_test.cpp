#include "stop_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far beyond any wake-up; only a sleeper that is not woken runs into it.
constexpr auto kLongPause = 60s;
constexpr auto kWokenWithin = 5s;

TEST(StopRequest, WithoutAStopTheSleepLastsThePause) {
  StopRequest stop;
  const auto start = Clock::now();
  stop.SleepFor(30ms);
  EXPECT_GE(Clock::now() - start, 30ms);
  EXPECT_FALSE(stop.Requested());
}

TEST(StopRequest, AStopAskedBeforeTheSleepEndsItAtOnce) {
  StopRequest stop;
  stop.Request();
  const auto start = Clock::now();
  stop.SleepFor(kLongPause);
  EXPECT_LT(Clock::now() - start, kWokenWithin);
  EXPECT_TRUE(stop.Requested());
  // It stays asked: every later sleep ends at once too.
  stop.SleepFor(kLongPause);
  EXPECT_LT(Clock::now() - start, kWokenWithin);
}

TEST(StopRequest, AStopFromAnotherThreadWakesTheSleeper) {
  StopRequest stop;
  auto sleeper = std::async(std::launch::async, [&] { stop.SleepFor(kLongPause); });
  stop.Request();
  ASSERT_EQ(sleeper.wait_for(kWokenWithin), std::future_status::ready);
  sleeper.get();
  EXPECT_TRUE(stop.Requested());
}

}  // namespace
