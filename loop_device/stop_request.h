#pragma once

#include <semaphore.h>

#include <atomic>
#include <chrono>

// A stop asked of a sleeping thread. The sleep is a semaphore wait that
// simply times out: unlike a condition variable's, its end re-takes no
// mutex, so a pause that runs its full length makes no futex wake (each
// wake scans the waiters of the process's futex hash slot, and a host has
// one sleeping thread per device).
class StopRequest {
 public:
  StopRequest();
  ~StopRequest();
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  // From any thread; wakes a sleeper at once.
  void Request();
  bool Requested() const { return requested_.load(); }
  // Sleeps for `pause`, or less when a stop is asked.
  void SleepFor(std::chrono::milliseconds pause);

 private:
  std::atomic<bool> requested_{false};
  sem_t wakeup_;
};
