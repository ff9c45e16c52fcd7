#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// Runs a device's reporting rounds one at a time without holding any lock
// while a round runs, so the host may call back into the device from inside
// a round. A round requested by another thread waits for the running one; a
// round requested from inside a running round (a host callback on the same
// thread) runs on that thread right after the running round ends.
class RoundSerializer {
 public:
  template <typename Round>
  void Run(Round&& round) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (busy_ && owner_ == std::this_thread::get_id()) {
      ++deferred_;
      return;
    }
    idle_.wait(lock, [this] { return !busy_; });
    busy_ = true;
    owner_ = std::this_thread::get_id();
    try {
      for (;;) {
        lock.unlock();
        round();
        lock.lock();
        if (deferred_ == 0) break;
        --deferred_;
      }
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      Release();
      throw;
    }
    Release();
  }

  // True on the thread that runs the current round, inside that round.
  bool InsideRound() {
    std::lock_guard<std::mutex> lock(mutex_);
    return busy_ && owner_ == std::this_thread::get_id();
  }

 private:
  void Release() {
    busy_ = false;
    deferred_ = 0;
    owner_ = std::thread::id();
    idle_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  bool busy_ = false;
  unsigned deferred_ = 0;
  std::thread::id owner_;
};
