#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "bacnet/codec/apdu.h"
#include "bacnet/codec/property_value.h"
#include "bacnet/codec/types.h"
#include "device_object.h"
#include "simulator_config.h"

namespace bacnet {

// What the simulated field device answers to one datagram; no sockets, no threads.
class DeviceResponder {
 public:
  struct Reply {
    Bytes apdu;
    bool to_confirmed_request = false;
    std::uint8_t invoke_id = 0;     // of the confirmed request answered
    bool of_present_value = false;  // answers a ReadProperty of a present-value
  };

  explicit DeviceResponder(const SimulatorConfig& config);

  // Nothing for a datagram that gets no answer (undecodable, unknown service...).
  std::optional<Reply> Answer(const std::uint8_t* data, std::size_t size, double elapsed_seconds);

 private:
  Bytes AnswerReadProperty(const Apdu& request, double elapsed_seconds);
  // One of the served properties; the last of them, out-of-service, by default.
  PropertyValue ValueOf(std::uint32_t instance, std::uint32_t property, double elapsed_seconds);

  std::uint32_t device_instance_;
  DeviceObject device_object_;
  std::uint32_t vendor_id_;
  bool present_value_only_;
  std::map<std::uint32_t, ValueBehaviour> inputs_;
  std::map<std::uint32_t, InputDescription> descriptions_;
  std::map<std::uint32_t, std::size_t> reads_;
};

}  // namespace bacnet
