#include "host_program/process/watchdog_pinger.h"

namespace loophost {

WatchdogPinger::WatchdogPinger(const ServiceNotifier& notifier, Progress progress)
    : notifier_(notifier), progress_(std::move(progress)) {
  // The first check compares with the count at the start.
  last_ = progress_();
  if (const std::optional<std::chrono::microseconds> interval = notifier_.Watchdog())
    thread_ = std::thread([this, period = *interval / 2] { Run(period); });
}

WatchdogPinger::~WatchdogPinger() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool WatchdogPinger::Check() {
  const std::optional<std::uint64_t> now = progress_();
  const bool moved = !now || !last_ || *now != *last_;
  last_ = now;
  return moved && notifier_.Send("WATCHDOG=1");
}

void WatchdogPinger::Run(std::chrono::microseconds period) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, period, [this] { return stopping_; })) {
    lock.unlock();
    Check();
    lock.lock();
  }
}

}  // namespace loophost
