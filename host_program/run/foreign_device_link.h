#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "bacnet/transport/exchange_stop.h"
#include "bacnet/transport/shared_udp_socket.h"

namespace loophost {

// This host as a foreign device of a BBMD: one socket, registered at once
// and again at half the time-to-live on a thread of its own, from which the
// BBMD distributes the host's Who-Is (Distribute-Broadcast-To-Network).
// Each registration waits `wait` for its BVLC-Result. Told once on
// std::cout, until the next accepted one, are "bacnet: the BBMD H:P refused
// the registration (RESULT)" and "bacnet: the BBMD H:P did not answer the
// registration"; once per acceptance after start or failure, "bacnet:
// registered as a foreign device with the BBMD H:P for TTL s".
class ForeignDeviceLink {
 public:
  // Throws std::runtime_error when the socket cannot be bound.
  ForeignDeviceLink(const std::string& local_address, const bacnet::Endpoint& bbmd,
                    std::uint16_t time_to_live, std::chrono::milliseconds wait);
  ~ForeignDeviceLink();
  ForeignDeviceLink(const ForeignDeviceLink&) = delete;
  ForeignDeviceLink& operator=(const ForeignDeviceLink&) = delete;

  // The address of the first I-Am of `instance` that answers a Who-Is the
  // BBMD distributes, waiting until `until`; raising stop ends the
  // wait. Waits first for a registration or search under way (each ends
  // within `wait`, a search by its own `until`). Throws std::runtime_error
  // when the Who-Is cannot be sent.
  std::optional<bacnet::Endpoint> Find(std::uint32_t instance,
                                       std::chrono::steady_clock::time_point until,
                                       std::shared_ptr<const bacnet::ExchangeStop> stop);

  bacnet::Endpoint LocalEndpoint() const { return socket_.LocalEndpoint(); }

 private:
  void Renew();
  void Register();

  const bacnet::Endpoint bbmd_;
  const std::uint16_t time_to_live_;
  const std::chrono::milliseconds wait_;
  const bacnet::SharedUdpSocket socket_;
  // Ends the renewal's wait for a result.
  const std::shared_ptr<bacnet::ExchangeStop> stop_ = std::make_shared<bacnet::ExchangeStop>();
  std::mutex use_;             // one wait on the socket at a time
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool registering_ = true;    // the first registration has not ended yet
  std::optional<int> told_;    // the last told outcome's kind
  std::thread thread_;
};

}  // namespace loophost
