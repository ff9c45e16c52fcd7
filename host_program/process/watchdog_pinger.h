#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "host_program/process/service_notifier.h"

namespace loophost {

// Pings the service manager's watchdog ("WATCHDOG=1") at half its interval,
// but only while the devices make progress: a host whose passes hang stops
// pinging and gets restarted.
class WatchdogPinger {
 public:
  // `progress`: a count that grows while passes run (reads ended, rounds);
  // nullopt when there is nothing to wait for (no devices).
  using Progress = std::function<std::optional<std::uint64_t>()>;
  // Starts its thread when the notifier has a watchdog interval.
  WatchdogPinger(const ServiceNotifier& notifier, Progress progress);
  ~WatchdogPinger();  // stops and joins the thread
  WatchdogPinger(const WatchdogPinger&) = delete;
  WatchdogPinger& operator=(const WatchdogPinger&) = delete;

  // One check: pings when the progress moved since the last check (or there
  // is nothing to wait for); true when it pinged. The thread calls it at
  // every half interval.
  bool Check();

 private:
  void Run(std::chrono::microseconds period);

  const ServiceNotifier& notifier_;
  Progress progress_;
  std::optional<std::uint64_t> last_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace loophost
