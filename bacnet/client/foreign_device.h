#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "bacnet/client/foreign_registration.h"
#include "bacnet/client/request_engine.h"
#include "bacnet/client/socket_turn.h"
#include "bacnet/transport/exchange_stop.h"
#include "bacnet/transport/shared_udp_socket.h"

namespace bacnet {

// This host as a foreign device of a BBMD: one socket, registered at once
// and again at half the time-to-live on a thread of its own, from which the
// BBMD distributes the host's Who-Is (Distribute-Broadcast-To-Network).
// Each registration waits `wait` for its BVLC-Result. The registrations and
// the searches take turns on the socket; a search waits for the first
// registration to end (the BBMD would refuse its Who-Is before), and its
// stop ends that wait as it ends the search's own.
class ForeignDevice {
 public:
  // Told how each registration ended, on the renewal thread; never once the
  // destructor has begun.
  using Observer = std::function<void(const Registration&)>;

  // Throws std::runtime_error when the socket cannot be bound to local.
  ForeignDevice(const Endpoint& local, const Endpoint& bbmd, std::uint16_t time_to_live,
                std::chrono::milliseconds wait, Observer told);
  // Ends the registration under way at once and waits for its thread.
  ~ForeignDevice();
  ForeignDevice(const ForeignDevice&) = delete;
  ForeignDevice& operator=(const ForeignDevice&) = delete;

  // The address of the first I-Am of `instance` that answers a Who-Is the
  // BBMD distributes, sent as timing says; nothing when none came by the
  // timing's deadline (the turn's wait counts against it) or stop was
  // raised. Throws std::runtime_error when the Who-Is cannot be sent.
  std::optional<Endpoint> Find(std::uint32_t instance, RequestTiming timing,
                               std::shared_ptr<const ExchangeStop> stop);

  Endpoint LocalEndpoint() const { return socket_.LocalEndpoint(); }
  const Endpoint& Bbmd() const { return bbmd_; }
  std::uint16_t TimeToLive() const { return time_to_live_; }

 private:
  void Renew();
  Registration Register();

  const Endpoint bbmd_;
  const std::uint16_t time_to_live_;
  const std::chrono::milliseconds wait_;
  const Observer told_;
  const SharedUdpSocket socket_;
  const SocketTurn turn_{true};  // held by the first registration from the start
  // Ends the registration's wait and the renewal's sleep.
  const std::shared_ptr<ExchangeStop> stop_ = std::make_shared<ExchangeStop>();
  std::mutex mutex_;  // guards stopping_
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace bacnet
