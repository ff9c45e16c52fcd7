#include "host_program/health/service_status.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "recorded_log.h"
#include "scoped_environment.h"

namespace {

using namespace std::chrono_literals;

// Looks taken by the test at times of its own: a status at the first, at
// each change of a device's state and once `refresh` has passed; the
// device's failure told with its fields.
TEST(ServiceStatus, SendsTheStatusAtEachChangeAndAtLeastEveryRefresh) {
  const ScopedEnvironment utc({{"TZ", "UTC"}});
  tzset();
  std::vector<std::string> sent;
  const auto send = [&sent](const std::string& state) {
    sent.push_back(state);
    return true;
  };
  const RecordedLog log;
  loophost::HostCounters counters;
  loophost::DeviceHealth& device = counters.health.Add(1003, "zelk_loop_t_b");
  loophost::ServiceStatus status(send, counters, {1000ms, 30000ms, 10min}, false);
  status.SetPeers({{1003, "127.0.0.1:47808"}});
  const loophost::DeviceWatch::Clock::time_point start{};

  bacnet::ReadReport read;
  read.outcome = bacnet::ReadOutcome::kTimeout;
  loophost::LoopRecord round;
  round.received = std::chrono::system_clock::time_point(std::chrono::seconds(43205));
  const struct Step {
    std::chrono::seconds at;
    std::function<void()> event;
    std::optional<std::string> status;
  } steps[] = {
      {0s, [] {}, "STATUS=1 devices: 0 delivering, 0 failing, 1 starting; no round yet"},
      {1s, [] {}, std::nullopt},
      {2s, [&] { device.RoundDone(round); },
       "STATUS=1 devices: 1 delivering, 0 failing; last round 12:00:05"},
      {3s, [&] { device.ReadEnded(read); },
       "STATUS=1 devices: 0 delivering, 1 failing (1003: timeout); last round 12:00:05"},
      {20s, [] {}, std::nullopt},
      {33s, [] {}, "STATUS=1 devices: 0 delivering, 1 failing (1003: timeout); last round 12:00:05"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at.count());
    step.event();
    sent.clear();
    EXPECT_EQ(status.Look(start + step.at), step.status.has_value());
    EXPECT_EQ(sent, step.status ? std::vector<std::string>{*step.status} : std::vector<std::string>{});
  }
  const RecordedLog::Message failing{
      loophost::Priority::kWarning,
      "device 1003 (zelk_loop_t_b) at 127.0.0.1:47808 is failing: timeout",
      {{loophost::kDataIdField, "1003"}, {loophost::kPeerField, "127.0.0.1:47808"}}};
  EXPECT_EQ(log.Messages(), std::vector<RecordedLog::Message>{failing});
  tzset();
}

// Without a service manager the devices are still told.
TEST(ServiceStatus, TellsTheDevicesWithoutAServiceManager) {
  const RecordedLog log;
  loophost::HostCounters counters;
  bacnet::ReadReport read;
  read.outcome = bacnet::ReadOutcome::kError;
  counters.health.Add(5, "zelk_loop_t_b").ReadEnded(read);
  loophost::ServiceStatus status(nullptr, counters, {}, false);
  status.SetPeers({{5, "device:22002"}});
  EXPECT_FALSE(status.Look(loophost::DeviceWatch::Clock::time_point{}));
  ASSERT_EQ(log.Messages().size(), 1u);
  EXPECT_EQ(log.Messages()[0].text, "device 5 (zelk_loop_t_b) at device:22002 is failing: error");
}

}  // namespace
