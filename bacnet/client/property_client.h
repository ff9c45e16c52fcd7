#pragma once

#include <memory>
#include <optional>

#include "bacnet/client/request_engine.h"
#include "bacnet/codec/reply.h"
#include "bacnet/transport/exchange_stop.h"
#include "bacnet/transport/udp_transport.h"

namespace bacnet {

// ReadProperty of any property, one at a time, from one peer, as timing
// says: each send waits timing.timeout, and timing.retries sends follow.
// Raising stop (when given; the socket's own waits should end by it too)
// ends a read at once.
class PropertyClient {
 public:
  PropertyClient(UdpTransport& socket, const Endpoint& peer, RequestTiming timing,
                 std::shared_ptr<const ExchangeStop> stop = nullptr);

  // The answer, or the last malformed reply when only such came; nothing
  // when none came (or the request could not be sent, or it was stopped).
  std::optional<PropertyReply> Read(const PropertyReference& reference);

 private:
  const Endpoint peer_;
  const RequestTiming timing_;
  RequestEngine engine_;
};

}  // namespace bacnet
