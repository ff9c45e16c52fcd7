#include "host_run.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <set>
#include <vector>

#include "device_teardown.h"
#include "history_writer.h"
#include "orv_socket_device.h"
#include "stdout_line_capture.h"
#include "working_directory.h"

namespace loophost {
namespace {

bacnet::ClientSettings ClientSettingsOf(const BacnetConfig& config) {
  bacnet::ClientSettings settings;
  settings.local_address = config.local_address;
  settings.local_port = config.local_port;
  settings.timeout = config.timeout;
  return settings;
}

// Installed for the devices' whole life; closed and removed before they are
// gone from memory only after every device thread has ended.
class InstalledServices {
 public:
  explicit InstalledServices(std::shared_ptr<LoopHostServices> services)
      : services_(std::move(services)) {
    InstallHostServices(services_);
  }
  ~InstalledServices() {
    services_->Close();
    InstallHostServices(nullptr);
  }
  InstalledServices(const InstalledServices&) = delete;
  InstalledServices& operator=(const InstalledServices&) = delete;

 private:
  std::shared_ptr<LoopHostServices> services_;
};

DevicePtr SetUpDevice(const DeviceConfig& config, const PluginSet& plugins) {
  const std::string name = "device " + std::to_string(config.data_id) + " (" + config.model + ")";
  DevicePtr device = CreateDevice(plugins.ProviderFor(config.model), name);
  Json::Value identity(Json::objectValue);
  identity["peer_address"] = config.peer_address;
  device->Init({}, config.data_id, identity);
  try {
    if (device->InitSetting(config.settings) == 0)
      std::fprintf(stderr, "loophost: %s: the host did not accept its settings\n", name.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "loophost: %s: settings failed: %s; the device keeps sampling\n",
                 name.c_str(), error.what());
  }
  return device;
}

}  // namespace

int RunDevices(const HostConfig& config, const PluginSet& plugins, const HostHooks& hooks,
               HostCounters& counters) {
  std::set<std::string> pass_headers;
  for (const DeviceConfig& device : config.devices) pass_headers.insert(device.model + "::RefreshStatus");
  // Declared first, so it is the last to go: device threads have ended by then.
  const StdoutLineCapture capture([&](const std::string& line) {
    if (pass_headers.count(line) != 0) ++counters.passes;
    hooks.on_log_line(line);
  });
  const WorkingDirectory directory(config.working_directory);
  // The services hold the writer: it drains and closes the database with them.
  const InstalledServices installed(std::make_shared<LoopHostServices>(
      ClientSettingsOf(config.bacnet),
      std::make_shared<HistoryWriter>(HistoryStore::OpenForWriting(config.history_db), counters),
      hooks.on_report, counters));

  std::vector<DevicePtr> devices;
  for (const DeviceConfig& device : config.devices) devices.push_back(SetUpDevice(device, plugins));
  const int stop = hooks.wait_for_stop(counters);
  DestroyDevices(devices);
  return stop;
}

}  // namespace loophost
