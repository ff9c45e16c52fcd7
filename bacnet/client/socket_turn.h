#pragma once

#include <chrono>

#include "bacnet/transport/exchange_stop.h"

namespace bacnet {

// Whose turn it is on a socket that several waits share: one holds it at a
// time, and waiting for it ends at a stop or a deadline, never later (a
// mutex would hold a stopped device for as long as another's wait runs).
class SocketTurn {
 public:
  // `held`: the turn starts taken, to be given back by the first Release.
  explicit SocketTurn(bool held);
  ~SocketTurn();
  SocketTurn(const SocketTurn&) = delete;
  SocketTurn& operator=(const SocketTurn&) = delete;

  // True once the caller holds the turn; false when stop (when given) was
  // raised or the deadline passed first.
  bool Take(const ExchangeStop* stop, std::chrono::steady_clock::time_point deadline) const;
  void Release() const;

 private:
  int fd_ = -1;  // an eventfd counting the free turn, 0 or 1
};

}  // namespace bacnet
