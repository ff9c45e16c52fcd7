#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bacnet/host_adapter/bacnet_ip_exchange.h"
#include "captured_output.h"

namespace bacnet {

constexpr std::chrono::milliseconds kTestTimeout(300);

inline ClientSettings TestClientSettings() {
  ClientSettings settings;
  settings.timeout = kTestTimeout;
  settings.retries = 0;  // one send per read, unless a test asks for more
  return settings;
}

// One request and its reply as the host's device sees them, with the log.
struct ReadResult {
  bool sent = false;
  std::optional<float> value;
  std::vector<std::string> log;
};

inline ReadResult ReadOnce(BacnetExchange& exchange, const std::string& peer, std::uint32_t instance,
                           BACNET_PROPERTY_ID property = PROP_PRESENT_VALUE,
                           BACnetObjectType type = OBJECT_ANALOG_INPUT,
                           std::uint32_t array_index = BACNET_ARRAY_ALL) {
  ReadResult result;
  CapturedOutput output;
  result.sent = exchange.SendReadProperty(peer, ReadPropertyRequest{type, instance, property, array_index});
  if (result.sent) result.value = exchange.ReceiveValue();
  result.log = output.Lines();
  return result;
}

inline std::string LogLine(const std::string& peer, const std::string& reason) {
  return "bacnet " + peer + ": " + reason;
}

}  // namespace bacnet
