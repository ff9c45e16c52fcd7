#include "host_program/mqtt/mqtt_feed.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <optional>
#include <set>

#include "host_program/mqtt/discovery_messages.h"
#include "host_program/mqtt/mqtt_messages.h"

namespace loophost {

MqttFeed::MqttFeed(const MqttSettings& settings, HostCounters& counters, Timing timing,
                   MqttPublisher::Limits limits)
    : settings_(settings), timing_(timing), counters_(counters), publisher_(settings, counters.mqtt, limits) {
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
      // A new device's first health goes out in its slice, unless its state
      // turns first: all devices of a start at once would hold the reports back.
      next[device.data_id] = known != devices_.end() ? known->second : "starting";
    }
    for (const auto& [data_id, state] : devices_)
      if (next.count(data_id) == 0) removed.insert(data_id);
    devices_ = std::move(next);
  }
  // An empty retained message removes the retained one.
  for (const unsigned data_id : removed) {
    publisher_.Publish({ReportTopic(settings_.topic_prefix, data_id), "", true});
    publisher_.Publish({HealthTopic(settings_.topic_prefix, data_id), "", true});
    if (!settings_.home_assistant) continue;
    {
      std::lock_guard<std::mutex> lock(discovery_mutex_);
      announced_.erase(data_id);
    }
    for (MqttMessage& message : DiscoveryClearMessages(settings_, data_id))
      publisher_.Publish(std::move(message));
  }
  wake_.notify_one();
}

bool MqttFeed::DiscoveryDue(const LoopRecord& record) {
  std::lock_guard<std::mutex> lock(discovery_mutex_);
  const auto known = announced_.find(record.data_id);
  const bool same = known != announced_.end() && known->second.model == record.model &&
                    SameNamesAndUnits(known->second.labels, record.labels);
  if (same) return false;
  announced_[record.data_id] = {record.model, record.labels};
  return true;
}

void MqttFeed::Report(const LoopRecord& record, int data_type_id) {
  if (settings_.home_assistant && DiscoveryDue(record))
    for (MqttMessage& message : DiscoveryMessages(settings_, record)) publisher_.Publish(std::move(message));
  publisher_.Publish(ReportMessage(settings_.topic_prefix, record, data_type_id));
}

void MqttFeed::Alarm(const AlarmEntry& alarm) {
  publisher_.Publish(AlarmMessage(settings_.topic_prefix, alarm, std::time(nullptr)));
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
  // Each look publishes one slice of the devices' health, so every device's
  // comes once an interval without a burst of all of them at once.
  const auto slices = static_cast<std::size_t>(std::max<std::int64_t>(
      1, timing_.health_interval.count() / std::max<std::int64_t>(1, timing_.health_check.count())));
  std::size_t slice = 0;
  auto next_slice = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const bool stopping = stopping_;
    std::optional<std::size_t> due_slice;
    if (!stopping && std::chrono::steady_clock::now() >= next_slice) {
      due_slice = slice;
      slice = (slice + 1) % slices;
      next_slice += timing_.health_check;
    }
    lock.unlock();
    // The stop publishes every device's last health.
    PublishHealth(stopping ? std::nullopt : due_slice, stopping, slices);
    lock.lock();
    if (stopping) return;
    wake_.wait_until(lock, next_slice);
  }
}

void MqttFeed::PublishHealth(std::optional<std::size_t> slice, bool all, std::size_t slices) {
  std::vector<DeviceHealth::Snapshot> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t index = 0;
    for (const DeviceHealth::Snapshot& health : counters_.health.Take()) {
      const auto device = devices_.find(health.data_id);
      if (device == devices_.end()) continue;
      const std::string state = HealthState(health);
      const bool in_slice = slice && index++ % slices == *slice;
      if (all || in_slice || state != device->second) due.push_back(health);
      device->second = state;
    }
  }
  for (const DeviceHealth::Snapshot& health : due)
    publisher_.Publish(HealthMessage(settings_.topic_prefix, health));
}

}  // namespace loophost
