#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "bacnet/client/request_engine.h"

namespace bacnet {

// Where a host's BACnet/IP exchanges send from, how long they wait and how
// often they send a request again (the APDU timeout and number of APDU
// retries of ASHRAE 135 clause 5.4). One read waits at most
// timeout x (retries + 1).
struct ClientSettings {
  std::string local_address;     // empty: the address the system routes to the peer through
  std::uint16_t local_port = 0;  // 0: any free port
  std::chrono::milliseconds timeout{3000};  // the BACnet default APDU timeout
  unsigned retries = 3;                     // the BACnet default number of APDU retries

  RequestTiming Timing() const { return RequestTiming{timeout, retries}; }
};

}  // namespace bacnet
