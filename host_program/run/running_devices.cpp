#include "host_program/run/running_devices.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "host_program/log/host_message.h"
#include "host_program/run/device_teardown.h"
#include "orv_socket_device.h"

namespace loophost {
namespace {

std::string NameOf(const DeviceConfig& config) {
  return "device " + std::to_string(config.data_id) + " (" + config.model + ")";
}

void ApplySettings(OrvSocketDevice& device, const DeviceConfig& config) {
  const LogFields fields = {{kDataIdField, std::to_string(config.data_id)}, {kPeerField, config.peer_address}};
  try {
    if (device.InitSetting(config.settings) == 0)
      Tell(Priority::kWarning, fields, "%s: the host did not accept its settings", NameOf(config).c_str());
  } catch (const std::exception& error) {
    Tell(Priority::kWarning, fields, "%s: settings failed: %s; the device keeps sampling", NameOf(config).c_str(),
         error.what());
  }
}

DevicePtr SetUpDevice(const DeviceConfig& config, const PluginSet& plugins) {
  DevicePtr device = CreateDevice(plugins.ProviderFor(config.model), NameOf(config));
  Json::Value identity(Json::objectValue);
  identity["peer_address"] = config.peer_address;
  device->Init({}, config.data_id, identity);
  ApplySettings(*device, config);
  return device;
}

}  // namespace

RunningDevices::~RunningDevices() {
  services_.StopExchanges();
  std::vector<DevicePtr> devices;
  // Taken from the back, so the newest device comes first in the list.
  while (!devices_.empty()) {
    devices.push_back(std::move(devices_.back().device));
    devices_.pop_back();
  }
  DestroyDevices(devices);
}

DeviceChanges RunningDevices::Apply(const std::vector<DeviceConfig>& wanted) {
  DeviceChanges changes;
  const auto find_wanted = [&](unsigned data_id) {
    return std::find_if(wanted.begin(), wanted.end(),
                        [&](const DeviceConfig& config) { return config.data_id == data_id; });
  };
  // Gone, or to be made anew: a device's model and peer are fixed at creation.
  // Each is woken first, so that none waits out a read of a silent peer.
  std::vector<DevicePtr> going;
  for (auto running = devices_.end(); running != devices_.begin();) {
    --running;
    const auto next = find_wanted(running->config.data_id);
    if (next == wanted.end() || next->model != running->config.model ||
        next->peer_address != running->config.peer_address) {
      services_.StopExchangesOf(*running->device);
      going.push_back(std::move(running->device));
      running = devices_.erase(running);
      ++changes.destroyed;
    }
  }
  DestroyDevices(going);
  for (const DeviceConfig& config : wanted) {
    const auto running = std::find_if(devices_.begin(), devices_.end(), [&](const Running& r) {
      return r.config.data_id == config.data_id;
    });
    if (running == devices_.end()) {
      devices_.push_back({config, SetUpDevice(config, plugins_)});
      ++changes.created;
    } else if (running->config.settings == config.settings) {
      // InitSetting would rebuild its alarm state with every alarm inactive.
      ++changes.unchanged;
    } else {
      running->config = config;
      ApplySettings(*running->device, config);
      ++changes.kept;
    }
  }
  return changes;
}

std::vector<unsigned> RunningDevices::DataIds() const {
  std::vector<unsigned> ids;
  for (const Running& running : devices_) ids.push_back(running.config.data_id);
  return ids;
}

}  // namespace loophost
