#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bacnet/transport/exchange_stop.h"
#include "exchange_test_support.h"
#include "host_program/binding/instance_bound_exchange.h"
#include "loop_record_layout.h"
#include "simulated_field_device.h"

namespace loophost {
namespace {

using ::testing::ElementsAre;

constexpr std::uint32_t kInstance = 4321;
const std::string kPeer = "device:4321";

bacnet::SimulatorConfig DeviceAt(std::uint32_t instance) {
  bacnet::SimulatorConfig config;
  config.device_instance = instance;
  return config;
}

std::string Line(const std::string& text) { return "bacnet device 7 " + kPeer + ": " + text; }

// An exchange for device 7 whose reads are all reported.
class BoundExchange {
 public:
  BoundExchange(std::vector<std::string> who_is_to, unsigned rediscover_after,
                bacnet::ClientSettings settings = bacnet::TestClientSettings()) {
    bacnet::ExchangeHooks hooks;
    hooks.stop = stop_;
    hooks.on_read = [this](const bacnet::ReadReport& report) { outcomes_.push_back(report.outcome); };
    hooks.device_name = [] { return std::string("device 7"); };
    BindingSettings binding;
    binding.who_is_to = std::move(who_is_to);
    binding.rediscover_after = rediscover_after;
    exchange_ = MakeInstanceBoundExchange(settings, binding, std::move(hooks), nullptr,
                                          [this](const std::string& address) { addresses_.push_back(address); });
  }

  bacnet::ReadResult Read() {
    return bacnet::ReadOnce(*exchange_, kPeer, loop_layout::kFirstInput);
  }
  const std::vector<bacnet::ReadOutcome>& Outcomes() const { return outcomes_; }
  bacnet::ExchangeStop& Stop() { return *stop_; }
  // Where the reads were told to go, each time that changed.
  const std::vector<std::string>& Addresses() const { return addresses_; }

 private:
  std::vector<std::string> addresses_;
  std::shared_ptr<bacnet::ExchangeStop> stop_ = std::make_shared<bacnet::ExchangeStop>();
  std::vector<bacnet::ReadOutcome> outcomes_;
  std::unique_ptr<BacnetExchange> exchange_;
};

TEST(InstanceBoundExchange, FindsTheDeviceByInstanceAndAgainAfterItMovedToAnotherPort) {
  bacnet::SimulatedFieldDevice first(DeviceAt(kInstance));
  bacnet::SimulatedFieldDevice moved(DeviceAt(kInstance));
  // Another device answers too, but not for this instance.
  bacnet::SimulatedFieldDevice other(DeviceAt(kInstance + 1));
  first.Start();
  other.Start();
  moved.Start();  // takes its port, which a restart binds again
  moved.Stop();
  BoundExchange exchange({other.Address(), first.Address(), moved.Address()}, 2);

  bacnet::ReadResult read = exchange.Read();
  ASSERT_TRUE(read.value) << ::testing::PrintToString(read.log);
  EXPECT_THAT(read.log, ElementsAre(Line("found at " + first.Address())));
  read = exchange.Read();
  EXPECT_TRUE(read.value);
  EXPECT_TRUE(read.log.empty()) << "the address is kept";

  first.Stop();
  moved.Start();
  const std::string timeout = "bacnet device 7 " + first.Address() + ": timeout after 300 ms";
  for (unsigned pass = 0; pass < 2; ++pass) {
    read = exchange.Read();
    EXPECT_FALSE(read.value);
    EXPECT_THAT(read.log, ElementsAre(timeout)) << "still at the old address, pass " << pass;
  }
  read = exchange.Read();
  ASSERT_TRUE(read.value) << ::testing::PrintToString(read.log);
  EXPECT_THAT(read.log, ElementsAre(Line("moved from " + first.Address() + " to " + moved.Address())));
  read = exchange.Read();
  EXPECT_TRUE(read.value);
  EXPECT_TRUE(read.log.empty()) << "the move is told once";
  using bacnet::ReadOutcome;
  EXPECT_THAT(exchange.Outcomes(), ElementsAre(ReadOutcome::kValue, ReadOutcome::kValue,
                                               ReadOutcome::kTimeout, ReadOutcome::kTimeout,
                                               ReadOutcome::kValue, ReadOutcome::kValue));
  EXPECT_THAT(exchange.Addresses(), ElementsAre(first.Address(), moved.Address()));
}

TEST(InstanceBoundExchange, ADeviceNotFoundFailsEachReadAsATimeoutAndIsToldOnceUntilFound) {
  bacnet::SimulatedFieldDevice device(DeviceAt(kInstance));
  device.Start();  // for its port
  device.Stop();
  BoundExchange exchange({device.Address()}, 3);
  for (unsigned pass = 0; pass < 2; ++pass) {
    const bacnet::ReadResult read = exchange.Read();
    EXPECT_FALSE(read.sent) << "pass " << pass;
    EXPECT_EQ(read.log, pass == 0 ? std::vector<std::string>{Line("not found by Who-Is")}
                                  : std::vector<std::string>{});
  }
  device.Start();
  const bacnet::ReadResult read = exchange.Read();
  EXPECT_TRUE(read.value);
  EXPECT_THAT(read.log, ElementsAre(Line("found at " + device.Address())));
  using bacnet::ReadOutcome;
  EXPECT_THAT(exchange.Outcomes(),
              ElementsAre(ReadOutcome::kTimeout, ReadOutcome::kTimeout, ReadOutcome::kValue));
  EXPECT_THAT(exchange.Addresses(), ElementsAre(device.Address())) << "none while not found";
}

TEST(InstanceBoundExchange, TheStopEndsTheSearchAtOnce) {
  bacnet::SimulatedFieldDevice device(DeviceAt(kInstance));
  device.Start();
  device.Stop();
  bacnet::ClientSettings settings = bacnet::TestClientSettings();
  settings.timeout = std::chrono::seconds(30);
  BoundExchange exchange({device.Address()}, 3, settings);
  // Before or during the wait for the I-Am: either way the search ends.
  std::thread stopper([&exchange] { exchange.Stop().Raise(); });
  const auto started = std::chrono::steady_clock::now();
  const bacnet::ReadResult read = exchange.Read();
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_FALSE(read.sent);
  EXPECT_TRUE(read.log.empty()) << "a stop is no missing device";
  EXPECT_THAT(exchange.Outcomes(), ElementsAre(bacnet::ReadOutcome::kStopped));
  EXPECT_TRUE(exchange.Addresses().empty());
}

TEST(InstanceBoundExchange, AnyOtherPeerGoesToTheExchangeAsItIs) {
  bacnet::SimulatedFieldDevice device(DeviceAt(kInstance));
  device.Start();
  std::vector<std::string> addresses;
  const std::unique_ptr<BacnetExchange> exchange = MakeInstanceBoundExchange(
      bacnet::TestClientSettings(), BindingSettings{}, {}, nullptr,
      [&addresses](const std::string& address) { addresses.push_back(address); });
  bacnet::ReadResult read = bacnet::ReadOnce(*exchange, device.Address(), loop_layout::kFirstInput);
  EXPECT_TRUE(read.value);
  EXPECT_TRUE(read.log.empty());
  read = bacnet::ReadOnce(*exchange, device.Address(), loop_layout::kFirstInput);
  EXPECT_TRUE(read.value);
  EXPECT_THAT(addresses, ElementsAre(device.Address())) << "told once, at the first request";
  read = bacnet::ReadOnce(*exchange, "device:x", loop_layout::kFirstInput);
  EXPECT_FALSE(read.sent);
  EXPECT_THAT(read.log, ElementsAre("bacnet device:x: bad peer address, expected host:port"));
}

}  // namespace
}  // namespace loophost
