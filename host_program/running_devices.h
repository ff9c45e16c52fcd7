#pragma once

#include <string>
#include <vector>

#include "host_config.h"
#include "plugin_library.h"
#include "plugin_set.h"

namespace loophost {

// What a change of the configured devices did.
struct DeviceChanges {
  std::size_t kept = 0;       // same data id, model and peer: InitSetting with the new settings
  std::size_t created = 0;    // new data ids, and those whose model or peer changed
  std::size_t destroyed = 0;  // data ids gone, and those whose model or peer changed
};

// The host's devices by data id. A device is set up as the monitoring host
// does: create, Init with the data id and {"peer_address": ...}, then
// InitSetting; a device whose settings fail is told on standard error and
// kept (its sampling thread has started). Destroys its devices (stopping
// their threads) in reverse order of creation when it goes.
class RunningDevices {
 public:
  explicit RunningDevices(const PluginSet& plugins) : plugins_(plugins) {}
  ~RunningDevices();
  RunningDevices(const RunningDevices&) = delete;
  RunningDevices& operator=(const RunningDevices&) = delete;

  // Makes the devices those of `wanted`. A device that cannot be created
  // throws PluginError; the devices set up before it stay.
  DeviceChanges Apply(const std::vector<DeviceConfig>& wanted);

 private:
  struct Running {
    DeviceConfig config;
    DevicePtr device;
  };

  const PluginSet& plugins_;
  std::vector<Running> devices_;
};

}  // namespace loophost
