#include "host_program/health/device_watch.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "scoped_environment.h"

namespace {

using namespace std::chrono_literals;
using loophost::DeviceHealth;
using loophost::DeviceState;
using loophost::DeviceWatch;
using loophost::Priority;

DeviceHealth::Snapshot Device(unsigned data_id, DeviceState state,
                              loophost::ReadFailure cause = loophost::ReadFailure::kTimeout) {
  DeviceHealth::Snapshot device;
  device.data_id = data_id;
  device.model = "zelk_loop_t_b";
  if (state == DeviceState::kDelivering) {
    device.rounds = 1;
    device.last_good_round = 43205;  // 12:00:05 UTC
  }
  if (state == DeviceState::kFailing) {
    device.consecutive_failed_passes = 1;
    device.last_failure = cause;
  }
  return device;
}

TEST(DeviceState, ComesFromTheRoundsAndTheFailuresSinceTheLastOne) {
  DeviceHealth::Snapshot device;
  EXPECT_EQ(loophost::StateOf(device), DeviceState::kStarting);
  device.rounds = 3;
  EXPECT_EQ(loophost::StateOf(device), DeviceState::kDelivering);
  device.consecutive_failed_passes = 1;
  device.last_failure = loophost::ReadFailure::kReject;
  EXPECT_EQ(loophost::StateOf(device), DeviceState::kFailing);
  // A read cut by the stop is no failure of the device.
  device.last_failure = loophost::ReadFailure::kStopped;
  EXPECT_EQ(loophost::StateOf(device), DeviceState::kDelivering);
  device.rounds = 0;
  device.last_failure = loophost::ReadFailure::kSendFailure;
  EXPECT_EQ(loophost::StateOf(device), DeviceState::kFailing);
}

TEST(DevicesStatusText, CountsTheStatesNamesTheFailingAndTellsTheLastRound) {
  const ScopedEnvironment utc({{"TZ", "UTC"}});
  tzset();
  using S = DeviceState;
  std::vector<DeviceHealth::Snapshot> seven_failing;
  for (unsigned id = 1; id <= 7; ++id) seven_failing.push_back(Device(id, S::kFailing));
  const struct {
    const char* name;
    std::vector<DeviceHealth::Snapshot> devices;
    std::string text;
  } cases[] = {
      {"none", {}, "0 devices: 0 delivering, 0 failing; no round yet"},
      {"starting", {Device(1, S::kStarting)}, "1 devices: 0 delivering, 0 failing, 1 starting; no round yet"},
      {"one failing",
       {Device(1001, S::kDelivering), Device(1002, S::kDelivering), Device(1003, S::kFailing)},
       "3 devices: 2 delivering, 1 failing (1003: timeout); last round 12:00:05"},
      {"causes",
       {Device(1, S::kFailing, loophost::ReadFailure::kError),
        Device(2, S::kFailing, loophost::ReadFailure::kAbort), Device(3, S::kStarting)},
       "3 devices: 0 delivering, 2 failing (1: error, 2: abort), 1 starting; no round yet"},
      {"many failing", seven_failing,
       "7 devices: 0 delivering, 7 failing (1: timeout, 2: timeout, 3: timeout, 4: timeout, 5: timeout, 2 "
       "more); no round yet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(loophost::DevicesStatusText(c.devices), c.text);
  }
  tzset();
}

// One device through its states: its failure told once at warning, its
// return once at info; within the quiet time after a warning a new
// failure is counted, and told with the warning once that time has passed.
TEST(DeviceWatch, TellsAFailureAndAReturnOnceAndAFlappingDeviceAtMostOncePerQuietTime) {
  using S = DeviceState;
  const std::string name = "device 7 (zelk_loop_t_b) at 127.0.0.1:47808";
  const std::map<unsigned, std::string> peers = {{7, "127.0.0.1:47808"}};
  const struct Step {
    DeviceWatch::Clock::duration at;
    S state;
    std::vector<std::pair<Priority, std::string>> told;
  } steps[] = {
      {0s, S::kStarting, {}},
      {1s, S::kDelivering, {}},
      {2s, S::kDelivering, {}},
      {3s, S::kFailing, {{Priority::kWarning, name + " is failing: timeout"}}},
      {4s, S::kFailing, {}},
      {5s, S::kDelivering, {{Priority::kInfo, name + " delivers again"}}},
      {6s, S::kFailing, {}},
      {7s, S::kDelivering, {}},
      {8s, S::kFailing, {}},
      {9min, S::kFailing, {}},
      {10min + 3s,
       S::kFailing,
       {{Priority::kWarning,
         name + " is failing: timeout (failed 2 more times since the last warning, not told)"}}},
      {10min + 4s, S::kDelivering, {{Priority::kInfo, name + " delivers again"}}},
      {10min + 5s, S::kFailing, {}},
      {10min + 6s, S::kDelivering, {}},
      {30min, S::kDelivering, {}},
      {31min,
       S::kFailing,
       {{Priority::kWarning,
         name + " is failing: timeout (failed 1 more times since the last warning, not told)"}}},
  };
  DeviceWatch watch(10min);
  const DeviceWatch::Clock::time_point start{};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::seconds>(step.at).count());
    std::vector<std::pair<Priority, std::string>> told;
    for (const loophost::DeviceNotice& notice : watch.See({Device(7, step.state)}, peers, start + step.at)) {
      told.emplace_back(notice.priority, notice.text);
      ASSERT_EQ(notice.fields.size(), 2u);
      EXPECT_EQ(notice.fields[0].name, loophost::kDataIdField);
      EXPECT_EQ(notice.fields[0].value, "7");
      EXPECT_EQ(notice.fields[1].name, loophost::kPeerField);
      EXPECT_EQ(notice.fields[1].value, "127.0.0.1:47808");
    }
    EXPECT_EQ(told, step.told);
  }
}

// Each device is followed on its own; one a reload removed is forgotten:
// made again, its failure is a first one.
TEST(DeviceWatch, FollowsEachDeviceApart) {
  using S = DeviceState;
  DeviceWatch watch;
  const DeviceWatch::Clock::time_point start{};
  const std::map<unsigned, std::string> peers = {{1, "10.0.0.1"}, {2, "device:22002"}};
  EXPECT_TRUE(watch.See({Device(1, S::kDelivering), Device(2, S::kDelivering)}, peers, start).empty());
  const std::vector<loophost::DeviceNotice> both =
      watch.See({Device(1, S::kFailing), Device(2, S::kFailing)}, peers, start + 1s);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].text, "device 1 (zelk_loop_t_b) at 10.0.0.1 is failing: timeout");
  EXPECT_EQ(both[1].text, "device 2 (zelk_loop_t_b) at device:22002 is failing: timeout");
  EXPECT_TRUE(watch.See({Device(1, S::kFailing)}, peers, start + 2s).empty());
  const std::vector<loophost::DeviceNotice> again =
      watch.See({Device(1, S::kFailing), Device(2, S::kFailing)}, peers, start + 3s);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].text, "device 2 (zelk_loop_t_b) at device:22002 is failing: timeout");
}

}  // namespace
