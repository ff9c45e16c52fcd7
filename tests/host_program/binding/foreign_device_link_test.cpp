#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "captured_output.h"
#include "exchange_test_support.h"
#include "host_program/binding/foreign_device_link.h"
#include "host_program/binding/instance_bound_exchange.h"
#include "loop_record_layout.h"
#include "private_loopback.h"
#include "recorded_log.h"
#include "simulated_field_device.h"
#include "wait_until.h"

namespace loophost {
namespace {

using ::testing::ElementsAre;

RecordedLog::Message Info(const std::string& text) { return {Priority::kInfo, text, {}}; }
RecordedLog::Message Warning(const std::string& text) { return {Priority::kWarning, text, {}}; }

constexpr std::uint32_t kInstance = 5555;
constexpr std::uint16_t kShortestTtl = 2;  // renewed after 1 s
constexpr std::chrono::milliseconds kWait(300);

bacnet::SimulatorConfig Bbmd(bool refusing) {
  bacnet::SimulatorConfig config;
  config.device_instance = kInstance;
  config.refuse_foreign_devices = refusing;
  return config;
}

bacnet::Endpoint EndpointOf(const bacnet::SimulatedFieldDevice& device) {
  return bacnet::Endpoint{0x7F000001u, device.Port()};
}

ReadPropertyRequest FirstInput() {
  return ReadPropertyRequest{OBJECT_ANALOG_INPUT, loop_layout::kFirstInput, PROP_PRESENT_VALUE,
                             BACNET_ARRAY_ALL};
}

// Waits, bounded, until the BBMD has answered `count` registrations.
bool RegistrationsReach(const bacnet::SimulatedFieldDevice& bbmd, std::size_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (bbmd.RegistrationRequests() < count && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return bbmd.RegistrationRequests() >= count;
}

TEST(ForeignDeviceLink, RegistersRenewsAtHalfTheTimeToLiveAndFindsThroughTheBbmd) {
  bacnet::SimulatedFieldDevice bbmd(Bbmd(false));
  bbmd.Start();
  RecordedLog log;
  {
    ForeignDeviceLink link("127.0.0.1", EndpointOf(bbmd), kShortestTtl, kWait);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(link.Find(kInstance, bacnet::RequestTiming{kWait, 0}, nullptr), EndpointOf(bbmd));
    EXPECT_EQ(link.Find(kInstance + 1, bacnet::RequestTiming{kWait, 0}, nullptr), std::nullopt)
        << "only the instance asked for";
    ASSERT_TRUE(RegistrationsReach(bbmd, 2));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900))
        << "renewed at half of 2 s, not at once";
  }
  EXPECT_THAT(log.Messages(),
              ElementsAre(Info("bacnet: registered as a foreign device with the BBMD " + bbmd.Address() +
                               " for 2 s")))
      << "told once";
}

TEST(ForeignDeviceLink, ARefusedRegistrationIsToldOnceAndTriedAgain) {
  bacnet::SimulatedFieldDevice bbmd(Bbmd(true));
  bbmd.Start();
  RecordedLog log;
  {
    ForeignDeviceLink link("127.0.0.1", EndpointOf(bbmd), kShortestTtl, kWait);
    ASSERT_TRUE(RegistrationsReach(bbmd, 2));
  }
  EXPECT_THAT(log.Messages(), ElementsAre(Warning("bacnet: the BBMD " + bbmd.Address() +
                                                  " refused the registration (register-foreign-device-nak)")));
}

TEST(ForeignDeviceLink, ASilentBbmdIsToldAndTheDeviceBoundThroughItFailsAsATimeout) {
  // On a loopback address of this process's own: a test beside it cannot
  // take the port released here and answer for the silent BBMD.
  bacnet::SimulatorConfig config = Bbmd(false);
  config.bind_address = PrivateLoopbackAddress();
  bacnet::SimulatedFieldDevice bbmd(config);
  bbmd.Start();  // for its port
  bbmd.Stop();
  const std::optional<bacnet::Endpoint> silent = bacnet::NumericEndpoint(config.bind_address, bbmd.Port());
  ASSERT_TRUE(silent);
  RecordedLog log;
  CapturedOutput output;
  {
    const auto link = std::make_shared<ForeignDeviceLink>("127.0.0.1", *silent, kShortestTtl, kWait);
    std::vector<bacnet::ReadOutcome> outcomes;
    bacnet::ExchangeHooks hooks;
    hooks.on_read = [&outcomes](const bacnet::ReadReport& report) { outcomes.push_back(report.outcome); };
    const std::unique_ptr<BacnetExchange> exchange = MakeInstanceBoundExchange(
        bacnet::TestClientSettings(), BindingSettings{}, std::move(hooks), link);
    // The registration runs on the link's own thread, which a slow machine
    // (an emulator) may start after the search: the search is made once the
    // registration has been told, so the two lines come in one order.
    ASSERT_TRUE(WaitUntil([&] { return !log.Messages().empty(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(exchange->SendReadProperty("device:5555", FirstInput()));
    EXPECT_THAT(outcomes, ElementsAre(bacnet::ReadOutcome::kTimeout));
  }
  EXPECT_THAT(log.Messages(),
              ElementsAre(Warning("bacnet: the BBMD " + bbmd.Address() + " did not answer the registration")));
  EXPECT_THAT(output.Lines(), ElementsAre("bacnet device:5555: not found by Who-Is"));
}

TEST(ForeignDeviceLink, ADeviceBoundByInstanceIsFoundThroughTheBbmd) {
  bacnet::SimulatedFieldDevice bbmd(Bbmd(false));
  bbmd.Start();
  RecordedLog log;
  CapturedOutput output;
  const auto link = std::make_shared<ForeignDeviceLink>("127.0.0.1", EndpointOf(bbmd), 60, kWait);
  const std::unique_ptr<BacnetExchange> exchange =
      MakeInstanceBoundExchange(bacnet::TestClientSettings(), BindingSettings{}, {}, link);
  ASSERT_TRUE(exchange->SendReadProperty("device:5555", FirstInput()));
  EXPECT_TRUE(exchange->ReceiveValue());
  EXPECT_THAT(log.Messages(), ElementsAre(Info("bacnet: registered as a foreign device with the BBMD " +
                                               bbmd.Address() + " for 60 s")));
  EXPECT_THAT(output.Lines(), ElementsAre("bacnet device:5555: found at " + bbmd.Address()));
  EXPECT_EQ(bbmd.RegistrationRequests(), 1u);
}

// The BBMD forwards the I-Am of a device behind it: the reads go to the
// device's own address, which the Forwarded-NPDU names, not to the BBMD.
TEST(ForeignDeviceLink, ADeviceBehindTheBbmdIsBoundToTheAddressItsForwardedIAmNames) {
  constexpr std::uint32_t kBehind = 5556;
  constexpr float kBehindValue = 42.5f;
  bacnet::SimulatorConfig behind_config;
  behind_config.device_instance = kBehind;
  behind_config.inputs[loop_layout::kFirstInput] = bacnet::ValueBehaviour::Constant(kBehindValue);
  bacnet::SimulatedFieldDevice behind(behind_config);
  behind.Start();
  bacnet::SimulatorConfig bbmd_config = Bbmd(false);
  bbmd_config.forwarded_devices.push_back({kBehind, bacnet::BipAddress{0x7F000001u, behind.Port()}});
  bacnet::SimulatedFieldDevice bbmd(bbmd_config);
  bbmd.Start();
  RecordedLog log;
  CapturedOutput output;
  const auto link = std::make_shared<ForeignDeviceLink>("127.0.0.1", EndpointOf(bbmd), 60, kWait);
  const std::unique_ptr<BacnetExchange> exchange =
      MakeInstanceBoundExchange(bacnet::TestClientSettings(), BindingSettings{}, {}, link);
  ASSERT_TRUE(exchange->SendReadProperty("device:5556", FirstInput()));
  EXPECT_EQ(exchange->ReceiveValue(), kBehindValue);
  EXPECT_THAT(log.Messages(), ElementsAre(Info("bacnet: registered as a foreign device with the BBMD " +
                                               bbmd.Address() + " for 60 s")));
  EXPECT_THAT(output.Lines(), ElementsAre("bacnet device:5556: found at " + behind.Address()));
}

}  // namespace
}  // namespace loophost
