#pragma once

#include <string>
#include <vector>

#include "bacnet/host_adapter/bacnet_ip_services.h"
#include "host_program/config/host_config.h"
#include "host_program/plugins/plugin_library.h"
#include "host_program/plugins/plugin_set.h"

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
// kept (its sampling thread has started). When it goes, on every way out (a
// stop, a device that fails to be created), it first wakes every waiting
// read, so that no device's read waits for its peer's timeout while the
// device goes; then destroys its devices (stopping their threads), several
// at once.
class RunningDevices {
 public:
  RunningDevices(const PluginSet& plugins, bacnet::BacnetIpServices& services)
      : plugins_(plugins), services_(services) {}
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
  bacnet::BacnetIpServices& services_;
  std::vector<Running> devices_;
};

}  // namespace loophost
