// loophost run with a device bound by its instance: found by a Who-Is to a
// given address, through a BBMD loophost registers with, and through one
// that forwards the I-Am of the device behind it, end to end.
#include <gtest/gtest.h>

#include <string>

#include "loop_test_setup.h"
#include "loophost_process.h"
#include "simulated_field_device.h"

namespace {

TEST(LoophostBinding, ADeviceBoundByInstanceIsFoundAndReadByWhoIsToAnAddressAndThroughABbmd) {
  bacnet::SimulatorConfig device_config = FixedInputsSimulator();
  device_config.device_instance = 9001;
  bacnet::SimulatedFieldDevice simulator(device_config);
  simulator.Start();
  bacnet::SimulatorConfig bbmd_config;
  bbmd_config.device_instance = 9002;
  bbmd_config.forwarded_devices.push_back({9001, bacnet::BipAddress{0x7F000001u, simulator.Port()}});
  bacnet::SimulatedFieldDevice bbmd(bbmd_config);
  bbmd.Start();
  struct Case {
    const char* name;
    const char* key;
    Json::Value value;
    std::string registered_with;  // empty: no BBMD
  };
  Json::Value to(Json::arrayValue);
  to.append(simulator.Address());
  const Case cases[] = {
      {"who_is_to", "who_is_to", to, ""},
      {"bbmd", "bbmd", simulator.Address(), simulator.Address()},
      {"bbmd forwarding", "bbmd", bbmd.Address(), bbmd.Address()},
  };
  for (const Case& binding : cases) {
    SCOPED_TRACE(binding.name);
    const ScratchDirectory dir;
    Json::Value config = LoopConfig(dir, simulator.Port());
    config["devices"][0]["peer_address"] = "device:9001";
    config["bacnet"][binding.key] = binding.value;
    const LoophostResult run = RunLoophost(
        {"run", "--config", WriteConfig(dir, config), "--seconds", "2"}, dir.File("run"));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("bacnet device 4242 device:9001: found at " + simulator.Address() + "\n"),
              std::string::npos)
        << run.out;
    const std::string registered = "bacnet: registered as a foreign device with the BBMD " +
                                   binding.registered_with + " for 60 s\n";
    EXPECT_EQ(run.err.find("loophost: " + registered) != std::string::npos, !binding.registered_with.empty())
        << run.err;
    EXPECT_NE(run.out.find("get 0 22217 value:1e+06\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("rounds 1, failed reads 0"), std::string::npos) << run.err;
  }
}

}  // namespace
