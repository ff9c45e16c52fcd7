#include "host_program/mqtt/mqtt_feed.h"

#include <ctime>
#include <set>

#include "host_program/mqtt/mqtt_messages.h"

namespace loophost {

MqttFeed::MqttFeed(const MqttSettings& settings, HostCounters& counters, Timing timing,
                   MqttPublisher::Limits limits)
    : prefix_(settings.topic_prefix),
      timing_(timing),
      counters_(counters),
      publisher_(settings, counters.mqtt, limits) {
  health_thread_ = std::thread(&MqttFeed::Run, this);
}

MqttFeed::~MqttFeed() { Stop(); }

void MqttFeed::SetDevices(const std::vector<DeviceConfig>& devices) {
  std::set<unsigned> removed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::map<unsigned, std::string> next;
    for (const DeviceConfig& device : devices) {
      const auto known = devices_.find(device.data_id);
      // A new device's health goes out at the next look: no state was told.
      next[device.data_id] = known != devices_.end() ? known->second : "";
    }
    for (const auto& [data_id, state] : devices_)
      if (next.count(data_id) == 0) removed.insert(data_id);
    devices_ = std::move(next);
  }
  // An empty retained message removes the retained one.
  for (const unsigned data_id : removed)
    for (const char* what : {"report", "health"})
      publisher_.Publish({prefix_ + "/" + std::to_string(data_id) + "/" + what, "", true});
  wake_.notify_one();
}

void MqttFeed::Report(unsigned data_id, const std::string& model, const unsigned char* data,
                      unsigned length) {
  publisher_.Publish(ReportMessage(prefix_, data_id, model, data, length, InputLabels()));
}

void MqttFeed::Alarm(const AlarmEntry& alarm) {
  publisher_.Publish(AlarmMessage(prefix_, alarm, std::time(nullptr)));
}

void MqttFeed::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (health_thread_.joinable()) health_thread_.join();
  publisher_.Stop();
}

void MqttFeed::Run() {
  auto next_all = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const bool all = std::chrono::steady_clock::now() >= next_all;
    if (all) next_all += timing_.health_interval;
    lock.unlock();
    PublishHealth(all || stopping_);
    lock.lock();
    if (stopping_) return;
    wake_.wait_for(lock, timing_.health_check);
  }
}

void MqttFeed::PublishHealth(bool all) {
  std::vector<DeviceHealth::Snapshot> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const DeviceHealth::Snapshot& health : counters_.health.Take()) {
      const auto device = devices_.find(health.data_id);
      if (device == devices_.end()) continue;
      const std::string state = HealthState(health);
      if (all || state != device->second) due.push_back(health);
      device->second = state;
    }
  }
  for (const DeviceHealth::Snapshot& health : due) publisher_.Publish(HealthMessage(prefix_, health));
}

}  // namespace loophost
