#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

// Runs a device's reporting rounds one at a time without holding any lock
// while a round runs, so the host may call back into the device from inside
// a round. A round requested by another thread waits for the running one; a
// round requested from inside a running round (a host callback on the same
// thread) keeps its own request and runs on that thread after the running
// round ends, in the order asked. Each round gets the request it was asked
// with, exactly once.
template <typename Request>
class RoundSerializer {
 public:
  template <typename Round>
  void Run(Request request, Round&& round) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (busy_ && owner_ == std::this_thread::get_id()) {
      deferred_.push_back(std::move(request));
      return;
    }
    idle_.wait(lock, [this] { return !busy_; });
    busy_ = true;
    owner_ = std::this_thread::get_id();
    // A round that throws does not cancel those asked for inside it: they
    // were accepted, so they run; the first exception leaves afterwards.
    std::exception_ptr first_failure;
    for (;;) {
      lock.unlock();
      try {
        round(request);
      } catch (...) {
        if (!first_failure) first_failure = std::current_exception();
      }
      lock.lock();
      if (deferred_.empty()) break;
      request = std::move(deferred_.front());
      deferred_.pop_front();
    }
    busy_ = false;
    owner_ = std::thread::id();
    idle_.notify_all();
    lock.unlock();
    if (first_failure) std::rethrow_exception(first_failure);
  }

 private:
  std::mutex mutex_;  // guards busy_, deferred_ and owner_; released while a round runs
  std::condition_variable idle_;
  bool busy_ = false;
  std::deque<Request> deferred_;
  std::thread::id owner_;
};
