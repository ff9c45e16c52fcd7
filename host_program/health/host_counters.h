#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host_program/health/device_health.h"

namespace loophost {

// What the MQTT publisher has done, counted on its thread.
struct MqttCounters {
  std::atomic<bool> in_use{false};                // an "mqtt" block is configured
  std::atomic<std::uint64_t> published{0};        // PUBLISH packets handed over (a resend counts again)
  std::atomic<std::uint64_t> acknowledged{0};     // QoS 1: acknowledged by the broker; QoS 0: written
  std::atomic<std::uint64_t> dropped{0};          // refused by a full queue or the broker, unsent at the stop
  std::atomic<std::uint64_t> connections{0};      // sessions the broker accepted
  std::atomic<std::uint64_t> failed_connects{0};  // attempts that ended before the broker accepted one
  std::atomic<bool> connected{false};
};

// What the host has seen of its devices, counted from any thread.
struct HostCounters {
  std::atomic<std::uint64_t> passes{0};             // sampling passes begun (a first read or a round)
  std::atomic<std::uint64_t> reports{0};            // SendSP calls
  std::atomic<std::uint64_t> rounds{0};             // SaveDeviceHistory calls
  std::atomic<std::uint64_t> failed_reads{0};       // BACnet requests not sent or not answered
  std::atomic<std::uint64_t> alarms{0};             // alarm and change-report calls
  std::atomic<std::uint64_t> store_errors{0};       // entries the database refused
  std::atomic<std::uint64_t> entries_dropped{0};    // entries refused by a full history queue
  std::atomic<std::uint64_t> stored{0};             // entries committed to the database
  std::atomic<std::uint64_t> history_deleted{0};    // history entries past their keeping, deleted
  std::atomic<std::uint64_t> summaries_deleted{0};  // summary rows past their keeping, deleted
  std::atomic<std::uint64_t> late_calls{0};         // calls after the services were closed
  std::atomic<std::uint64_t> status_writes{0};      // status files written
  HealthTable health;                               // per device
  MqttCounters mqtt;
};

// Entries that never reached the database.
std::uint64_t LostEntries(const HostCounters& counters);

// "passes N, rounds N, failed reads N"
std::string SummaryText(const HostCounters& counters);

// A text about one device, told with its data id as a field.
struct DeviceText {
  unsigned data_id = 0;
  std::string text;
  bool operator==(const DeviceText& other) const { return data_id == other.data_id && text == other.text; }
};

// One text per device that delivered no round while its reads failed (a
// read cut by the stop is no fault of the device), in data id order:
// "device 1001 (zelk_loop_t_b) delivered no round; its last failed read: timeout".
std::vector<DeviceText> DevicesWithoutRound(const HostCounters& counters);

// "MQTT published N, acknowledged N, dropped N, connections N"
std::string MqttSummaryText(const MqttCounters& counters);

}  // namespace loophost
