// The open-files limit: raised to the hard one at start, and told at start
// when the devices would still not fit.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "loop_test_setup.h"
#include "loophost_process.h"
#include "simulated_field_device.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

// Used both as the number of devices and as the soft limit on open files, so that the devices
// cannot fit unless the limit is raised.
constexpr unsigned kDevices = 40;

// Each test gets its own simulator and scratch directory. The simulator runs inside the test
// process, where the limit set for loophost does not apply.
class LoophostOpenFiles : public ::testing::Test {
 protected:
  void SetUp() override { simulator_.Start(); }
  void TearDown() override { simulator_.Stop(); }

  // kDevices loop devices, more than a soft limit of kDevices files holds.
  std::string ManyDevices() const {
    Json::Value config = LoopConfig(dir_, simulator_.Port());
    // A copy, taken before the next line replaces the list it comes from. The entries then differ
    // only in their data id, from 5000 to 5039.
    const Json::Value device = config["devices"][0];
    config["devices"] = Json::Value(Json::arrayValue);
    for (unsigned i = 0; i < kDevices; ++i) {
      Json::Value entry = device;
      entry["data_id"] = 5000 + i;
      config["devices"].append(entry);
    }
    return WriteConfig(dir_, config);
  }
  // Runs loophost under the open-files limit "SOFT:HARD".
  std::vector<std::string> Limited(const std::string& limit) const {
    // These words go in front of the loophost command: prlimit sets the limits and then runs what
    // follows "--".
    return {"prlimit", "--nofile=" + limit, "--"};
  }
  std::size_t Entries() const {
    try {
      // An empty filter counts the entries of all devices. Polling may begin before loophost has
      // created the database, which is why a StoreError counts as no entries yet.
      return loophost::OpenHistoryForReading(dir_.File("history.db"))->History({}).size();
    } catch (const loophost::StoreError&) {
      return 0;
    }
  }

  ScratchDirectory dir_;
  bacnet::SimulatedFieldDevice simulator_{FixedInputsSimulator()};
};

TEST_F(LoophostOpenFiles, TheSoftLimitIsRaisedToTheHardOne) {
  const std::string limit = std::to_string(kDevices) + ":4096";
  LoophostProcess process({"run", "--config", ManyDevices()}, dir_.File("run"), Limited(limit));
  ASSERT_TRUE(WaitUntil([&] { return Entries() >= kDevices; }, 30s, 20ms)) << process.Stderr();
  process.Signal(SIGTERM);
  // Every device delivered its rounds: none is told as silent.
  EXPECT_EQ(process.Wait(6s), 128 + SIGTERM) << process.Stderr();
  // The first text is the system's own message for running out of descriptors, the second is part
  // of loophost's notice; neither may appear once the limit is raised.
  EXPECT_EQ(process.Stderr().find("Too many open files"), std::string::npos) << process.Stderr();
  EXPECT_EQ(process.Stderr().find("open files, but the limit"), std::string::npos) << process.Stderr();
}

TEST_F(LoophostOpenFiles, DevicesThatDoNotFitAreToldOnceBeforeAnyStarts) {
  // Soft and hard limit are equal, so there is no room to raise anything.
  const std::string limit = std::to_string(kDevices) + ":" + std::to_string(kDevices);
  LoophostProcess process({"run", "--config", ManyDevices()}, dir_.File("run"), Limited(limit));
  // Ends before the number needed, which the test leaves open.
  const std::string told = "loophost: " + std::to_string(kDevices) + " devices need about ";
  ASSERT_TRUE(WaitUntil([&] { return process.Stderr().find(told) != std::string::npos; }, 30s, 20ms))
      << process.Stderr();
  process.Signal(SIGTERM);
  EXPECT_NE(process.Wait(6s), -1);
  const std::string err = process.Stderr();
  // The notice must be the very first thing on standard error, ahead of any message from a device;
  // the next check finds the same place from both ends, so it appears once.
  EXPECT_EQ(err.rfind(told, 0), 0u) << err;
  EXPECT_EQ(err.find(told), err.rfind(told)) << err;
  const std::string numbers = " open files, but the limit is " + std::to_string(kDevices) + " (hard limit " +
                              std::to_string(kDevices) + ")";
  EXPECT_NE(err.find(numbers), std::string::npos) << err;
}

}  // namespace
