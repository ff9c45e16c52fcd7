#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace bacnet {

// A switch shared by the exchanges of one device: once raised, every
// exchange waiting for a reply wakes at once and none sends again. A host
// raises it before destroying the device, so neither a stop nor a reload
// waits for a silent peer.
class ExchangeStop {
 public:
  ExchangeStop();
  ~ExchangeStop();
  ExchangeStop(const ExchangeStop&) = delete;
  ExchangeStop& operator=(const ExchangeStop&) = delete;

  void Raise();
  bool Raised() const { return raised_.load(); }
  // Readable from the moment it is raised; never read, so it stays readable.
  // Made by the first wait that asks for it (a name lookup, a shared
  // socket's poll), so a device that never waits so holds no descriptor for
  // it; -1 when none can be had (the wait is then bounded by its deadline).
  int WakeFd() const;

  // A socket whose receiving side the raise shuts down, which ends a receive
  // blocked on it (at once, when raised already). Unwatch it before closing it.
  void Watch(int socket) const;
  void Unwatch(int socket) const;

  // Raising this one raises `follower` too (at once, when raised already),
  // for work that goes with the device's exchanges but has a switch of its
  // own; it is held weakly, so it goes when its owner drops it.
  void Lead(const std::shared_ptr<ExchangeStop>& follower) const;

 private:
  std::atomic<bool> raised_{false};
  mutable std::mutex watched_mutex_;  // guards watched_, followers_ and fd_
  mutable int fd_ = -1;
  mutable std::unordered_set<int> watched_;
  mutable std::vector<std::weak_ptr<ExchangeStop>> followers_;
};

}  // namespace bacnet
