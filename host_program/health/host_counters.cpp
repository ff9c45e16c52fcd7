/*
 * Turns the shared counters into a loss total and a one-line summary, reading each atomic
 * separately, so figures may be moments apart while other threads count.
 */
#include "host_program/health/host_counters.h"

namespace loophost {

std::uint64_t LostEntries(const HostCounters& counters) {
  return counters.store_errors + counters.entries_dropped;
}

std::string SummaryText(const HostCounters& counters) {
  return "passes " + std::to_string(counters.passes) + ", rounds " +
         std::to_string(counters.rounds) + ", failed reads " +
         std::to_string(counters.failed_reads);
}

}  // namespace loophost
