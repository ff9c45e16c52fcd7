#pragma once

#include <memory>
#include <string>

#include "bacnet/transport/exchange_stop.h"
#include "bacnet/transport/udp_transport.h"

namespace bacnet {

// One bound UDP socket that several waits use in turn, each woken by its
// own switch: a foreign device's registration and the searches that the
// BBMD must see come from the address it registered.
class SharedUdpSocket {
 public:
  // Throws std::runtime_error with the reason when local cannot be bound.
  explicit SharedUdpSocket(const Endpoint& local);
  ~SharedUdpSocket();
  SharedUdpSocket(const SharedUdpSocket&) = delete;
  SharedUdpSocket& operator=(const SharedUdpSocket&) = delete;

  // The socket as a transport whose waits raising stop (when given) ends;
  // null, with the reason in error, when it cannot be had. The caller keeps
  // two from receiving at once.
  std::unique_ptr<UdpTransport> Use(std::shared_ptr<const ExchangeStop> stop, std::string& error) const;
  Endpoint LocalEndpoint() const { return local_; }

 private:
  int fd_ = -1;
  Endpoint local_;
};

}  // namespace bacnet
