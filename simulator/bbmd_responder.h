#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "bacnet/codec/bvlc_control.h"
#include "bacnet/codec/types.h"

namespace bacnet {

// A minimal BBMD's part of the simulated device: its foreign device table,
// Register-Foreign-Device answered with a BVLC-Result, and a registered
// device's Distribute-Broadcast-To-Network taken as a broadcast on the
// device's own network (here: to itself). No sockets, no threads.
class BbmdResponder {
 public:
  using Clock = std::chrono::steady_clock;

  struct Answer {
    std::optional<Bytes> reply;       // a whole datagram back to the sender
    std::optional<Bytes> broadcast;   // an Original-Broadcast-NPDU for the device itself
  };

  explicit BbmdResponder(bool refuse_registrations);

  // Nothing for a datagram that is no foreign-device message.
  std::optional<Answer> Handle(const std::uint8_t* data, std::size_t size, BipAddress from,
                               Clock::time_point now);

 private:
  bool refuse_registrations_;
  // Sender to the end of its registration (time-to-live plus the 30 s grace).
  std::map<std::pair<std::uint32_t, std::uint16_t>, Clock::time_point> table_;
};

}  // namespace bacnet
