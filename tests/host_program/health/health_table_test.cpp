#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "host_program/health/host_counters.h"

namespace {

using bacnet::ReadOutcome;

bacnet::ReadReport Read(ReadOutcome outcome) {
  bacnet::ReadReport report;
  report.outcome = outcome;
  return report;
}

// Ids come in the order Take() gives them, so a comparison with a list checks order and count as
// well.
std::vector<unsigned> DataIds(const loophost::HealthTable& table) {
  std::vector<unsigned> ids;
  for (const auto& device : table.Take()) ids.push_back(device.data_id);
  return ids;
}

// The table follows the configuration: a device made anew with another
// model carries it, a device no longer configured leaves.
TEST(HealthTable, FollowsTheConfiguredDevices) {
  loophost::HealthTable table;
  table.Add(7, "zelk_loop_t_b").ReadEnded(Read(ReadOutcome::kValue));
  table.Add(8, "zelk_loop_t_b");
  // The second Add of 7 finds the entry already there: the table stays at two devices, the model
  // changes and the one read counted before is kept.
  table.Add(7, "zelk_pump");
  ASSERT_EQ(table.Take().size(), 2u);
  EXPECT_EQ(table.Take()[0].model, "zelk_pump");
  EXPECT_EQ(table.Take()[0].reads, 1u);
  // Retain only removes: 9 was never added and does not appear, 7 is missing from the list and
  // goes.
  table.Retain({8, 9});
  EXPECT_EQ(DataIds(table), std::vector<unsigned>{8});
  table.Retain({});
  EXPECT_TRUE(table.Take().empty());
}

// A device that delivered no round is named with its last failure; a read
// cut by the stop is no failure of its own.
TEST(HealthTable, NamesTheDevicesThatDeliveredNoRound) {
  const struct {
    const char* name;
    std::vector<ReadOutcome> reads;
    bool round;
    const char* told;  // null: not named
  } cases[] = {
      {"timeouts",
       {ReadOutcome::kTimeout, ReadOutcome::kTimeout},
       false,
       "device 1 (zelk_loop_t_b) delivered no round; its last failed read: timeout"},
      {"a timeout, then a reject",
       {ReadOutcome::kTimeout, ReadOutcome::kReject},
       false,
       "device 1 (zelk_loop_t_b) delivered no round; its last failed read: reject"},
      {"a send failure, then the stop",
       {ReadOutcome::kSendFailure, ReadOutcome::kStopped},
       false,
       "device 1 (zelk_loop_t_b) delivered no round; its last failed read: send_failure"},
      {"the stop alone", {ReadOutcome::kValue, ReadOutcome::kStopped}, false, nullptr},
      {"no read", {}, false, nullptr},
      {"a failure, then a round", {ReadOutcome::kTimeout, ReadOutcome::kValue}, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    loophost::HostCounters counters;
    loophost::DeviceHealth& device = counters.health.Add(1, "zelk_loop_t_b");
    loophost::LoopRecord round;
    round.received = std::chrono::system_clock::now();
    counters.health.Add(2, "zelk_loop_t_b").RoundDone(round);
    for (const ReadOutcome outcome : c.reads) device.ReadEnded(Read(outcome));
    if (c.round) device.RoundDone(round);
    const std::vector<loophost::DeviceText> told = loophost::DevicesWithoutRound(counters);
    const std::vector<loophost::DeviceText> expected =
        c.told ? std::vector<loophost::DeviceText>{{1, c.told}} : std::vector<loophost::DeviceText>{};
    EXPECT_EQ(told, expected);
  }
}

}  // namespace
