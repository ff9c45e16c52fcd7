#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bacnet/client/foreign_device.h"
#include "bacnet/client/request_engine.h"
#include "bacnet/transport/exchange_stop.h"

namespace loophost {

// This host as a foreign device of a BBMD (bacnet::ForeignDevice), bound to
// bacnet.local_address or the address the system routes to the BBMD
// through. Told once on std::cout, until the next accepted one, are
// "bacnet: the BBMD H:P refused the registration (RESULT)" and "bacnet: the
// BBMD H:P did not answer the registration"; once per acceptance after
// start or failure, "bacnet: registered as a foreign device with the BBMD
// H:P for TTL s".
class ForeignDeviceLink {
 public:
  // Throws std::runtime_error when the socket cannot be bound.
  ForeignDeviceLink(const std::string& local_address, const bacnet::Endpoint& bbmd,
                    std::uint16_t time_to_live, std::chrono::milliseconds wait);

  // bacnet::ForeignDevice::Find: raising stop ends every wait of it.
  std::optional<bacnet::Endpoint> Find(std::uint32_t instance, bacnet::RequestTiming timing,
                                       std::shared_ptr<const bacnet::ExchangeStop> stop) {
    return device_.Find(instance, timing, std::move(stop));
  }

  bacnet::Endpoint LocalEndpoint() const { return device_.LocalEndpoint(); }

 private:
  void Told(const bacnet::Registration& registration);

  std::optional<bacnet::Registration::Kind> told_;  // the last told outcome, on the renewal thread only
  bacnet::ForeignDevice device_;                    // last: its thread tells told_
};

}  // namespace loophost
