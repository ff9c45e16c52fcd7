#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host_program/health/device_health.h"
#include "host_program/log/log_sink.h"

namespace loophost {

// What a device does now, as the service's status tells it: no round and
// no failed read yet, rounds since its last failed read, or failed reads
// since its last round.
enum class DeviceState { kStarting, kDelivering, kFailing };
DeviceState StateOf(const DeviceHealth::Snapshot& device);

// "3 devices: 2 delivering, 1 failing (1003: timeout); last round 12:00:05"
// (local time; "no round yet" before the first).
std::string DevicesStatusText(const std::vector<DeviceHealth::Snapshot>& devices);

// A message to tell about a device, with its data id and peer as fields.
struct DeviceNotice {
  Priority priority;
  std::string text;
  LogFields fields;
};

// Follows the devices' states from one look to the next: a device that
// starts failing is told once, at warning, with its cause; its return once,
// at info. At most one such pair per device in `quiet`: a failure within it
// of the last warning is counted, not told, and the count goes with the
// next warning, which comes once `quiet` has passed and the device still
// (or again) fails. From one thread.
class DeviceWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes kQuiet{10};

  explicit DeviceWatch(Clock::duration quiet = kQuiet) : quiet_(quiet) {}

  // What to tell of this look. `peers`: each device's peer address, as
  // configured, by data id.
  std::vector<DeviceNotice> See(const std::vector<DeviceHealth::Snapshot>& devices,
                                const std::map<unsigned, std::string>& peers, Clock::time_point now);

 private:
  struct Followed {
    DeviceState state = DeviceState::kStarting;
    bool warned = false;  // its failure was told and its return not yet
    std::optional<Clock::time_point> last_warning;
    std::uint64_t untold = 0;  // failures within `quiet` of the last warning
  };

  Clock::duration quiet_;
  std::map<unsigned, Followed> followed_;
};

}  // namespace loophost
