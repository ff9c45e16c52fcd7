#include "host_program/run/host_run.h"

#include <signal.h>

#include <cstdio>
#include <memory>

#include "host_program/config/working_directory.h"
#include "host_program/health/status_file.h"
#include "host_program/history/history_writer.h"
#include "host_program/history/open/open_history.h"
#include "host_program/output/stdout_line_capture.h"
#include "host_program/run/futex_hash.h"
#include "host_program/run/running_devices.h"

namespace loophost {
namespace {

// The host's own threads that sleep beside the devices' (writers, capture,
// stop watch, status file), with room to spare.
constexpr std::size_t kHostThreads = 16;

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

HistoryWriter::Limits WriterLimits(const HostConfig& config) {
  HistoryWriter::Limits limits;
  if (config.history_keep_raw) limits.keep_raw = std::chrono::seconds(*config.history_keep_raw);
  return limits;
}

void ApplyReload(RunningDevices& devices, const HostHooks& hooks, HostCounters& counters) {
  const std::optional<HostConfig> next = hooks.reload();
  if (!next) return;
  FitFutexHash(next->devices.size() + kHostThreads);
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
  // Declared first, so it is the last to go: device threads have ended by then.
  const StdoutLineCapture capture(hooks.on_log_line);
  const WorkingDirectory directory(config.working_directory);
  // The services hold the writer: it drains and closes the database with them.
  const InstalledServices installed(std::make_shared<LoopHostServices>(
      config.bacnet,
      std::make_shared<HistoryWriter>(
          OpenHistoryForWriting(config.history_db, config.host_name), counters, WriterLimits(config)),
      hooks.on_report, counters));

  FitFutexHash(config.devices.size() + kHostThreads);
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
