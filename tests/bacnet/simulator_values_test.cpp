#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim_options.h"
#include "value_behaviour.h"

namespace bacnet {
namespace {

// Time and read count are passed in, so each expected value is exact arithmetic and needs no clock
// or running device.
struct ValueCase {
  const char* spec;
  double seconds;
  std::size_t reads_before;
  float expected;
};

TEST(ValueBehaviours, FollowTheirSpecOverTimeAndReads) {
  const std::vector<ValueCase> cases{{"const:21.5", 1000.0, 9, 21.5f}, {"ramp:10,0.5", 0.0, 0, 10.0f},
                                     {"ramp:10,0.5", 4.0, 0, 12.0f},   {"ramp:10,-2", 1.5, 3, 7.0f},
                                     {"sine:20,5,60", 0.0, 0, 20.0f},  {"sine:20,5,60", 15.0, 0, 25.0f},
                                     {"sine:20,5,60", 45.0, 0, 15.0f}, {"script:1,2.5,3", 0.0, 0, 1.0f},
                                     {"script:1,2.5,3", 0.0, 1, 2.5f}, {"script:1,2.5,3", 99.0, 3, 1.0f}};
  for (const ValueCase& c : cases) {
    const Decoded<ValueBehaviour> behaviour = ParseValueBehaviour(c.spec);
    ASSERT_TRUE(behaviour) << c.spec << ": " << behaviour.error();
    EXPECT_NEAR(ValueAt(behaviour.value(), c.seconds, c.reads_before), c.expected, 1e-4)
        << c.spec << " at " << c.seconds << " s after " << c.reads_before << " reads";
  }
}

TEST(ValueBehaviours, BadSpecsAreRefused) {
  for (const char* spec : {"", "const", "const:", "const:x", "const:1,2", "ramp:1", "sine:1,2,0", "sine:1,2",
                           "script:", "script:1,,2", "noise:1", "const:nan"})
    EXPECT_FALSE(ParseValueBehaviour(spec)) << spec;
}

TEST(SimCommandLine, TakesItsOptions) {
  const Decoded<SimOptions> options = ParseSimOptions(
      {"--bind", "127.0.0.3", "--port", "0", "--device-instance", "77", "--value", "22199=ramp:1,2",
       "--value", "30=const:4", "--duration", "2.5", "--faults", "late=1.5,foreign=2", "--late-ms", "250"});
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->config.bind_address, "127.0.0.3");
  EXPECT_EQ(options->config.port, 0);
  EXPECT_EQ(options->config.device_instance, 77u);
  EXPECT_EQ(options->config.inputs.at(22199).kind, ValueBehaviour::Kind::kRamp);
  EXPECT_EQ(options->config.inputs.at(30).base, 4.0f);
  EXPECT_EQ(options->config.inputs.size(), 8u);
  EXPECT_EQ(options->duration_seconds, 2.5);
  EXPECT_EQ(options->config.random_faults.late, 1.5);
  EXPECT_EQ(options->config.random_faults.foreign, 2);
  EXPECT_EQ(options->config.random_faults.duplicate, 0);
  EXPECT_EQ(options->config.random_faults.late_by.count(), 250);
}

TEST(SimCommandLine, DescribesEachInput) {
  const Decoded<SimOptions> options = ParseSimOptions({"--missing",
                                                       "22208",
                                                       "--name",
                                                       "22199=Vorlauf \xC3\xBC",
                                                       "--units",
                                                       "22199=percent",
                                                       "--units",
                                                       "22202=70000",
                                                       "--reliability",
                                                       "22205=over-range",
                                                       "--reliability",
                                                       "22211=7",
                                                       "--out-of-service",
                                                       "22202",
                                                       "--value",
                                                       "30=const:4",
                                                       "--vendor-id",
                                                       "260",
                                                       "--refuse-foreign-devices",
                                                       "--forward-i-am",
                                                       "400=127.0.0.8",
                                                       "--forward-i-am",
                                                       "401=0.0.0.0:0",
                                                       "--present-value-only"});
  ASSERT_TRUE(options) << options.error();
  const SimulatorConfig& config = options->config;
  EXPECT_EQ(config.inputs.count(22208), 0u);
  EXPECT_EQ(config.inputs.size(), 7u);
  EXPECT_EQ(DescriptionOf(config, 22199).name, "Vorlauf \xC3\xBC");
  EXPECT_EQ(DescriptionOf(config, 22199).units, 98u);
  EXPECT_EQ(DescriptionOf(config, 22202).units, 70000u);
  EXPECT_TRUE(DescriptionOf(config, 22202).out_of_service);
  EXPECT_EQ(DescriptionOf(config, 22202).name, "Return temperature");
  EXPECT_EQ(DescriptionOf(config, 22205).reliability, 2u);
  EXPECT_EQ(DescriptionOf(config, 22211).reliability, 7u);
  EXPECT_FALSE(DescriptionOf(config, 22214).out_of_service);
  EXPECT_EQ(DescriptionOf(config, 22214).units, 62u);
  EXPECT_EQ(DescriptionOf(config, 30).name, "Analog input 30");
  EXPECT_EQ(DescriptionOf(config, 30).units, 95u);
  EXPECT_EQ(config.vendor_id, 260u);
  EXPECT_TRUE(config.refuse_foreign_devices);
  EXPECT_FALSE(ParseSimOptions({})->config.refuse_foreign_devices);
  ASSERT_EQ(config.forwarded_devices.size(), 2u);
  EXPECT_EQ(config.forwarded_devices[0].device_instance, 400u);
  EXPECT_EQ(config.forwarded_devices[0].origin.address, 0x7F000008u);
  EXPECT_EQ(config.forwarded_devices[0].origin.port, 47808u);
  EXPECT_EQ(config.forwarded_devices[1].device_instance, 401u);
  EXPECT_EQ(config.forwarded_devices[1].origin.address, 0u);
  EXPECT_EQ(config.forwarded_devices[1].origin.port, 0u);
  EXPECT_TRUE(config.present_value_only);
  EXPECT_FALSE(ParseSimOptions({})->config.present_value_only);
}

TEST(SimCommandLine, DefaultsToTheBacnetPortAndRunsUntilStopped) {
  const Decoded<SimOptions> options = ParseSimOptions({});
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->config.port, 47808);
  EXPECT_FALSE(options->duration_seconds);
  EXPECT_FALSE(options->help);
  EXPECT_TRUE(ParseSimOptions({"--help"})->help);
}

TEST(SimCommandLine, RefusesBadOptions) {
  const std::vector<std::vector<std::string>> bad{{"--port"},
                                                  {"--port", "65536"},
                                                  {"--port", "-1"},
                                                  {"--duration", "0"},
                                                  {"--duration", "86401"},
                                                  {"--duration", "inf"},
                                                  {"--value", "x=const:1"},
                                                  {"--value", "22199"},
                                                  {"--value", "22199=wobble"},
                                                  {"--device-instance", "4194304"},
                                                  {"--verbose"},
                                                  {"--faults", "late"},
                                                  {"--faults", "late=1,late=2"},
                                                  {"--faults", "slow=1"},
                                                  {"--faults", "late=-1"},
                                                  {"--faults", "late=60,corrupt=50"},
                                                  {"--faults", "late=1,"},
                                                  {"--late-ms", "x"},
                                                  {"--missing", "x"},
                                                  {"--out-of-service", "4194304"},
                                                  {"--vendor-id", "65536"},
                                                  {"--name", "22199"},
                                                  {"--name", "22199="},
                                                  {"--name", "x=Flow"},
                                                  {"--name", "22199=" + std::string(1401, 'n')},
                                                  {"--units", "22199=furlongs"},
                                                  {"--units", "22199=4294967296"},
                                                  {"--reliability", "22199=wobbly"},
                                                  {"--missing", "22199", "--name", "22199=Gone"},
                                                  {"--out-of-service", "30"},
                                                  {"--forward-i-am", "400"},
                                                  {"--forward-i-am", "400=host.example"},
                                                  {"--forward-i-am", "400=127.0.0.8:65536"},
                                                  {"--forward-i-am", "4194304=127.0.0.8"},
                                                  {"--forward-i-am", "=127.0.0.8"}};
  for (const std::vector<std::string>& arguments : bad)
    EXPECT_FALSE(ParseSimOptions(arguments)) << ::testing::PrintToString(arguments);
}

}  // namespace
}  // namespace bacnet
