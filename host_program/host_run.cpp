#include "host_run.h"

#include <signal.h>

#include <cstdio>
#include <memory>
#include <set>

#include "history_writer.h"
#include "running_devices.h"
#include "status_file.h"
#include "stdout_line_capture.h"
#include "working_directory.h"

namespace loophost {
namespace {

bacnet::ClientSettings ClientSettingsOf(const BacnetConfig& config) {
  bacnet::ClientSettings settings;
  settings.local_address = config.local_address;
  settings.local_port = config.local_port;
  settings.timeout = config.timeout;
  settings.retries = config.retries;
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
  LoopHostServices& operator*() const { return *services_; }
  ~InstalledServices() {
    services_->Close();
    InstallHostServices(nullptr);
  }
  InstalledServices(const InstalledServices&) = delete;
  InstalledServices& operator=(const InstalledServices&) = delete;

 private:
  std::shared_ptr<LoopHostServices> services_;
};

void ApplyReload(RunningDevices& devices, const HostHooks& hooks, HostCounters& counters) {
  const std::optional<HostConfig> next = hooks.reload();
  if (!next) return;
  for (const DeviceConfig& device : next->devices) counters.health.Add(device.data_id, device.model);
  try {
    const DeviceChanges changes = devices.Apply(next->devices);
    std::fprintf(stderr, "loophost: reloaded: %zu devices kept with their new settings, %zu created, %zu destroyed\n",
                 changes.kept, changes.created, changes.destroyed);
  } catch (const PluginError& error) {
    std::fprintf(stderr, "loophost: reload stopped half-way: %s\n", error.what());
  }
}

}  // namespace

int RunDevices(const HostConfig& config, const PluginSet& plugins, const HostHooks& hooks,
               HostCounters& counters) {
  std::set<std::string> pass_headers;
  for (const std::string& model : plugins.Models()) pass_headers.insert(model + "::RefreshStatus");
  // Declared first, so it is the last to go: device threads have ended by then.
  const StdoutLineCapture capture([&](const std::string& line) {
    if (pass_headers.count(line) != 0) ++counters.passes;
    hooks.on_log_line(line);
  });
  const WorkingDirectory directory(config.working_directory);
  // The services hold the writer: it drains and closes the database with them.
  const InstalledServices installed(std::make_shared<LoopHostServices>(
      ClientSettingsOf(config.bacnet),
      std::make_shared<HistoryWriter>(HistoryStore::OpenForWriting(config.history_db, config.host_name), counters),
      hooks.on_report, counters));

  for (const DeviceConfig& device : config.devices) counters.health.Add(device.data_id, device.model);
  // Goes after the devices, writing the final counts.
  const std::unique_ptr<StatusFileWriter> status =
      config.status_file.empty() ? nullptr
                                 : std::make_unique<StatusFileWriter>(config.status_file, counters);
  RunningDevices devices(plugins, *installed);
  devices.Apply(config.devices);
  int stop = 0;
  while ((stop = hooks.wait_for_stop(counters)) == SIGHUP && hooks.reload)
    ApplyReload(devices, hooks, counters);
  return stop;
}

}  // namespace loophost
