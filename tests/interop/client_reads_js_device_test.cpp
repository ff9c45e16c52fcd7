#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "bacnet/host_adapter/bacnet_ip_exchange.h"
#include "captured_output.h"
#include "js_device_test.h"

namespace {

// The host runtime's client against a device written with the independent
// BACnet stack (js_device.js), on loopback.
class ClientReadsJsDevice : public JsDeviceTest {
 protected:
  std::optional<float> Read(std::uint32_t instance, BACNET_PROPERTY_ID property,
                            std::vector<std::string>& log) {
    // Capturing starts before the request is sent, so the log holds this exchange's output alone;
    // it is handed over even when no value came.
    CapturedOutput output;
    std::optional<float> value;
    if (exchange_->SendReadProperty(
            peer_, ReadPropertyRequest{OBJECT_ANALOG_INPUT, instance, property, BACNET_ARRAY_ALL}))
      value = exchange_->ReceiveValue();
    log = output.Lines();
    return value;
  }

  std::unique_ptr<BacnetExchange> exchange_ =
      bacnet::MakeBacnetIpExchange(bacnet::ClientSettings{"127.0.0.1", 0, std::chrono::milliseconds(2000)});
};

TEST_F(ClientReadsJsDevice, ReadsTheSevenInputs) {
  ASSERT_EQ(values_.size(), 7u);
  for (std::uint32_t k = 0; k < 7; ++k) {
    // The inputs are three apart: 22199, 22202 and so on to 22217.
    const std::uint32_t instance = 22199 + 3 * k;
    std::vector<std::string> log;
    const std::optional<float> value = Read(instance, PROP_PRESENT_VALUE, log);
    ASSERT_TRUE(value) << ::testing::PrintToString(log);
    EXPECT_EQ(*value, values_.at(instance)) << "analog-input " << instance;
  }
}

TEST_F(ClientReadsJsDevice, TakesItsErrorsAsClassAndCode) {
  std::vector<std::string> log;
  // 22200 lies between two inputs, so the object is unknown: class 1 (object), code 31. Below, the
  // object exists but the property is refused: class 2 (property), code 32.
  EXPECT_FALSE(Read(22200, PROP_PRESENT_VALUE, log));
  EXPECT_THAT(log, ::testing::ElementsAre("bacnet " + peer_ + ": error class 1 code 31"));
  EXPECT_FALSE(Read(22199, PROP_OBJECT_IDENTIFIER, log));
  EXPECT_THAT(log, ::testing::ElementsAre("bacnet " + peer_ + ": error class 2 code 32"));
}

}  // namespace
