#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "bacnet/codec/types.h"
#include "value_behaviour.h"

namespace bacnet {

// What the simulated field device answers to one datagram; no sockets, no threads.
class DeviceResponder {
 public:
  struct Reply {
    Bytes apdu;
    bool to_confirmed_request = false;
    std::uint8_t invoke_id = 0;  // of the confirmed request answered
  };

  DeviceResponder(std::uint32_t device_instance, std::uint32_t vendor_id,
                  std::map<std::uint32_t, ValueBehaviour> inputs);

  // Nothing for a datagram that gets no answer (undecodable, unknown service...).
  std::optional<Reply> Answer(const std::uint8_t* data, std::size_t size, double elapsed_seconds);

 private:
  Bytes AnswerReadProperty(std::uint8_t invoke_id, const std::uint8_t* data, std::size_t size,
                           double elapsed_seconds);

  std::uint32_t device_instance_;
  std::uint32_t vendor_id_;
  std::map<std::uint32_t, ValueBehaviour> inputs_;
  std::map<std::uint32_t, std::size_t> reads_;
};

}  // namespace bacnet
