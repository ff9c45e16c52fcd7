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
  MqttFeed(const MqttSettings& settings, HostCounters& counters, Timing timing, MqttPublisher::Limits limits);
  ~MqttFeed();  // Stop()
  MqttFeed(const MqttFeed&) = delete;
  MqttFeed& operator=(const MqttFeed&) = delete;

  // The devices whose health is published. A device no longer among them
  // has its retained report, health and discovery cleared from the broker.
  void SetDevices(const std::vector<DeviceConfig>& devices);
  // With Home Assistant's discovery, the device's sensors go first: at its
  // first report and whenever its model, names or units change.
  void Report(const LoopRecord& record, int data_type_id);
  void Alarm(const AlarmEntry& alarm);
  // Publishes the health a last time and stops the publisher (MqttPublisher::Stop).
  void Stop();

 private:
  void Run();
  // Publishes the health of the devices due: those of the slice (of
  // `slices`), those whose state turned, or all.
  void PublishHealth(std::optional<std::size_t> slice, bool all, std::size_t slices);

  // Whether the device's sensors must be announced (again) for this record.
  bool DiscoveryDue(const LoopRecord& record);

  const MqttSettings settings_;
  const Timing timing_;
  HostCounters& counters_;
  MqttPublisher publisher_;

  std::mutex mutex_;  // guards devices_ and stopping_, for the health thread's timed wait
  std::condition_variable wake_;
  std::map<unsigned, std::string> devices_;  // data id: the state its last health told
  bool stopping_ = false;
  std::thread health_thread_;

  struct Announced {
    std::string model;
    LabelSnapshot labels;
  };
  std::mutex discovery_mutex_;               // guards announced_, taken on the device threads
  std::map<unsigned, Announced> announced_;  // data id: what its sensors were announced with
};

}  // namespace loophost
