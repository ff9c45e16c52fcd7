#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host_program/health/device_watch.h"
#include "host_program/health/host_counters.h"

namespace loophost {

// Looks at the devices every `period`: tells a device that starts failing
// and its return (DeviceWatch), and hands the service manager's sender
// "STATUS=<DevicesStatusText>" whenever that text changed (a device's
// state, the last round) and at least every `refresh`.
class ServiceStatus {
 public:
  struct Timing {
    std::chrono::milliseconds period{1000};
    std::chrono::milliseconds refresh{30000};
    DeviceWatch::Clock::duration quiet = DeviceWatch::kQuiet;
  };
  // Sends a state to the service manager; true when sent. None: not told.
  using Send = std::function<bool(const std::string&)>;
  // With `start_thread` false nothing looks but Look (a test's own steps).
  ServiceStatus(Send send, const HostCounters& counters, Timing timing, bool start_thread = true);
  ~ServiceStatus();  // stops and joins the thread
  ServiceStatus(const ServiceStatus&) = delete;
  ServiceStatus& operator=(const ServiceStatus&) = delete;

  // The devices' peers, by data id, as configured now (at start, after a reload).
  void SetPeers(std::map<unsigned, std::string> peers);
  // One look at NOW, from one thread at a time; true when it sent a status.
  bool Look(DeviceWatch::Clock::time_point now);

 private:
  void Run();

  const Send send_;
  const HostCounters& counters_;
  const Timing timing_;
  std::mutex mutex_;  // guards everything below but the thread
  std::condition_variable wake_;
  bool stopping_ = false;
  std::map<unsigned, std::string> peers_;
  DeviceWatch watch_;
  std::optional<DeviceWatch::Clock::time_point> last_sent_;  // Look's own, with last_text_
  std::string last_text_;
  std::thread thread_;
};

}  // namespace loophost
