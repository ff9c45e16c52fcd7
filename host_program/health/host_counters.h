#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "host_program/health/device_health.h"

namespace loophost {

// What the host has seen of its devices, counted from any thread.
struct HostCounters {
  std::atomic<std::uint64_t> passes{0};        // sampling passes begun (a first read or a round)
  std::atomic<std::uint64_t> reports{0};       // SendSP calls
  std::atomic<std::uint64_t> rounds{0};        // SaveDeviceHistory calls
  std::atomic<std::uint64_t> failed_reads{0};  // BACnet requests not sent or not answered
  std::atomic<std::uint64_t> alarms{0};        // alarm and change-report calls
  std::atomic<std::uint64_t> store_errors{0};  // entries the database refused
  std::atomic<std::uint64_t> entries_dropped{0};  // entries refused by a full history queue
  std::atomic<std::uint64_t> stored{0};        // entries committed to the database
  std::atomic<std::uint64_t> history_deleted{0};  // history entries past their keeping, deleted
  std::atomic<std::uint64_t> late_calls{0};    // calls after the services were closed
  HealthTable health;                          // per device
};

// Entries that never reached the database.
std::uint64_t LostEntries(const HostCounters& counters);

// "passes N, rounds N, failed reads N"
std::string SummaryText(const HostCounters& counters);

}  // namespace loophost
