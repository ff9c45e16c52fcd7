#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "bacnet/codec/bvlc_control.h"
#include "bacnet/codec/bvlc_tables.h"
#include "bacnet/codec/types.h"
#include "simulator_config.h"

namespace bacnet {

// A minimal BBMD's part of the simulated device: its foreign device table,
// Register-Foreign-Device answered with a BVLC-Result, and a registered
// device's Distribute-Broadcast-To-Network taken as a broadcast on the
// device's own network (here: to itself); a Who-Is in it also brings the
// I-Ams of the configured devices behind the BBMD, each forwarded with its
// own address. Read-Broadcast-Distribution-Table is answered with the BBMD
// alone, Read-Foreign-Device-Table with the devices registered. No sockets,
// no threads.
class BbmdResponder {
 public:
  using Clock = std::chrono::steady_clock;

  struct Answer {
    std::vector<Bytes> replies;      // whole datagrams back to the sender
    std::optional<Bytes> broadcast;  // an Original-Broadcast-NPDU for the device itself
  };

  BbmdResponder(bool refuse_registrations, std::vector<ForwardedDevice> forwarded_devices);

  // Nothing for a datagram that is no message to a BBMD; `self` is the
  // address the BBMD is reached at.
  std::optional<Answer> Handle(const std::uint8_t* data, std::size_t size, BipAddress from, BipAddress self,
                               Clock::time_point now);

 private:
  // The Forwarded-NPDU I-Ams of the devices behind that a distributed NPDU asks for.
  std::vector<Bytes> ForwardedIAms(const BvlcFrame& distributed) const;
  // The registrations not yet dropped at `now`, as Read-Foreign-Device-Table-Ack tells them.
  Bytes ForeignDeviceTable(Clock::time_point now) const;

  struct Registration {
    std::uint16_t time_to_live = 0;  // seconds, as asked for
    Clock::time_point ends;          // time-to-live plus the 30 s grace
  };

  bool refuse_registrations_;
  std::vector<ForwardedDevice> forwarded_devices_;
  std::map<std::pair<std::uint32_t, std::uint16_t>, Registration> table_;
};

}  // namespace bacnet
