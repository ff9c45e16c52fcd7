#include "host_program/health/host_counters.h"

namespace loophost {

std::uint64_t LostEntries(const HostCounters& counters) {
  return counters.store_errors + counters.entries_dropped;
}

std::string SummaryText(const HostCounters& counters) {
  return "passes " + std::to_string(counters.passes) + ", rounds " + std::to_string(counters.rounds) +
         ", failed reads " + std::to_string(counters.failed_reads);
}

std::vector<DeviceText> DevicesWithoutRound(const HostCounters& counters) {
  std::vector<DeviceText> texts;
  for (const DeviceHealth::Snapshot& device : counters.health.Take())
    if (device.rounds == 0 && device.last_failure)
      texts.push_back({device.data_id,
                       "device " + std::to_string(device.data_id) + " (" + device.model +
                           ") delivered no round; its last failed read: " + CauseName(*device.last_failure)});
  return texts;
}

std::string MqttSummaryText(const MqttCounters& counters) {
  return "MQTT published " + std::to_string(counters.published) + ", acknowledged " +
         std::to_string(counters.acknowledged) + ", dropped " + std::to_string(counters.dropped) +
         ", connections " + std::to_string(counters.connections);
}

}  // namespace loophost
