#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_program/config/host_config.h"
#include "host_program/health/host_counters.h"
#include "host_program/history/history_store.h"
#include "host_program/mqtt/mqtt_publisher.h"
#include "host_program/record/loop_record.h"

namespace loophost {

// What a run publishes: each report and alarm as it comes (from the device
// threads, which only queue), and every configured device's health every
// `health_interval` and as soon as its state turns (starting, good,
// failing; looked at every `health_check`, each look publishing one slice of
// the devices), on a thread of its own.
class MqttFeed {
 public:
  struct Timing {
    std::chrono::milliseconds health_interval{5000};
    std::chrono::milliseconds health_check{100};
  };

  MqttFeed(const MqttSettings& settings, HostCounters& counters)
      : MqttFeed(settings, counters, Timing(), MqttPublisher::Limits()) {}
  MqttFeed(const MqttSettings& settings, HostCounters& counters, Timing timing,
           MqttPublisher::Limits limits);
  ~MqttFeed();  // Stop()
  MqttFeed(const MqttFeed&) = delete;
  MqttFeed& operator=(const MqttFeed&) = delete;

  // The devices whose health is published. A device no longer among them
  // has its retained report and health cleared from the broker.
  void SetDevices(const std::vector<DeviceConfig>& devices);
  void Report(const LoopRecord& record);
  void Alarm(const AlarmEntry& alarm);
  // Publishes the health a last time and stops the publisher (MqttPublisher::Stop).
  void Stop();

 private:
  void Run();
  // Publishes the health of the devices due: those of the slice (of
  // `slices`), those whose state turned, or all.
  void PublishHealth(std::optional<std::size_t> slice, bool all, std::size_t slices);

  const std::string prefix_;
  const Timing timing_;
  HostCounters& counters_;
  MqttPublisher publisher_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<unsigned, std::string> devices_;  // data id: the state its last health told
  bool stopping_ = false;
  std::thread health_thread_;
};

}  // namespace loophost
