#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "bacnet/codec/reply.h"
#include "bacnet/transport/udp_transport.h"

namespace loophost {

// ReadProperty of any property, one at a time, from one peer: each request
// waits `timeout` for its answer and is sent `attempts` times at most.
class PropertyClient {
 public:
  PropertyClient(bacnet::UdpTransport& socket, bacnet::Endpoint peer,
                 std::chrono::milliseconds timeout, unsigned attempts);

  // Nothing when no answer came (or the request could not be sent).
  std::optional<bacnet::PropertyReply> Read(const bacnet::PropertyReference& reference);

 private:
  bacnet::UdpTransport& socket_;
  bacnet::Endpoint peer_;
  std::chrono::milliseconds timeout_;
  unsigned attempts_;
  std::uint8_t next_invoke_id_ = 0;
};

}  // namespace loophost
