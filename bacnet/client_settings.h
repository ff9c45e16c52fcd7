#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace bacnet {

// Where a host's BACnet/IP exchanges send from, and how long they wait.
struct ClientSettings {
  std::string local_address = "127.0.0.1";
  std::uint16_t local_port = 0;  // 0: any free port
  std::chrono::milliseconds timeout{3000};  // the BACnet default APDU timeout
};

}  // namespace bacnet
