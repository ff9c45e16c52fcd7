#include "host_program/run/host_run.h"

#include <signal.h>

#include <cstdio>
#include <memory>

#include "host_program/health/service_status.h"
#include "host_program/health/status_file.h"
#include "host_program/history/history_writer.h"
#include "host_program/history/open/open_history.h"
#include "host_program/log/host_message.h"
#include "host_program/output/stdout_line_capture.h"
#include "host_program/process/futex_hash.h"
#include "host_program/process/open_files_limit.h"
#include "host_program/process/watchdog_pinger.h"
#include "host_program/run/running_devices.h"
#include "host_program/run/working_directory.h"

namespace loophost {
namespace {

// The host's own threads that sleep beside the devices' (writers, capture,
// stop watch, status file), with room to spare.
constexpr std::size_t kHostThreads = 16;

// Installed for the devices' whole life; closed and removed before they are
// gone from memory only after every device thread has ended.
class InstalledServices {
 public:
  explicit InstalledServices(std::shared_ptr<LoopHostServices> services) : services_(std::move(services)) {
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
  limits.keep_summaries = std::chrono::seconds(config.history_keep_summaries);
  limits.keep_minute_summaries = std::chrono::seconds(config.history_keep_minute_summaries);
  return limits;
}

void Notify(const HostHooks& hooks, const std::string& state) {
  if (hooks.service != nullptr) hooks.service->Send(state);
}

std::string ReadyState(const HostCounters& counters) {
  return "READY=1\nSTATUS=" + DevicesStatusText(counters.health.Take());
}

std::map<unsigned, std::string> PeersOf(const std::vector<DeviceConfig>& devices) {
  std::map<unsigned, std::string> peers;
  for (const DeviceConfig& device : devices) peers[device.data_id] = device.peer_address;
  return peers;
}

// Reads ended and rounds, which grow while passes run; none without devices.
std::optional<std::uint64_t> PassProgress(const HostCounters& counters) {
  const std::vector<DeviceHealth::Snapshot> devices = counters.health.Take();
  if (devices.empty()) return std::nullopt;
  std::uint64_t progress = counters.rounds;
  for (const DeviceHealth::Snapshot& device : devices) progress += device.reads;
  return progress;
}

void ApplyReload(RunningDevices& devices, MqttFeed* feed, const HostHooks& hooks, HostCounters& counters,
                 ServiceStatus& status) {
  const std::optional<HostConfig> next = hooks.reload();
  if (!next) return;
  FitFutexHash(next->devices.size() + kHostThreads);
  for (const DeviceConfig& device : next->devices) counters.health.Add(device.data_id, device.model);
  try {
    const DeviceChanges changes = devices.Apply(next->devices);
    if (feed) feed->SetDevices(next->devices);
    Tell(Priority::kInfo,
         "reloaded: %zu devices kept with their new settings, %zu unchanged, %zu created, %zu destroyed",
         changes.kept, changes.unchanged, changes.created, changes.destroyed);
    status.SetPeers(PeersOf(next->devices));
  } catch (const PluginError& error) {
    Tell(Priority::kError, "reload stopped half-way: %s", error.what());
  }
  // The devices gone are gone from the status file too.
  counters.health.Retain(devices.DataIds());
}

}  // namespace

int RunDevices(const HostConfig& config, const PluginSet& plugins, const HostHooks& hooks,
               HostCounters& counters) {
  // Declared first, so it is the last to go: device threads have ended by then.
  const StdoutLineCapture capture(hooks.on_log_line);
  const WorkingDirectory directory(config.working_directory);
  const std::shared_ptr<MqttFeed> feed =
      config.mqtt ? std::make_shared<MqttFeed>(*config.mqtt, counters) : nullptr;
  // The services hold the writer: it drains and closes the database with them.
  const InstalledServices installed(std::make_shared<LoopHostServices>(
      config.bacnet,
      std::make_shared<HistoryWriter>(OpenHistoryForWriting(config.history_db, config.host_name), counters,
                                      WriterLimits(config)),
      hooks.on_report, counters, feed, config.binding));

  FitFutexHash(config.devices.size() + kHostThreads);
  for (const DeviceConfig& device : config.devices) counters.health.Add(device.data_id, device.model);
  // Goes after the devices, writing the final counts.
  const std::unique_ptr<StatusFileWriter> status =
      config.status_file.empty() ? nullptr : std::make_unique<StatusFileWriter>(config.status_file, counters);
  FitOpenFilesLimit(config.devices.size());
  if (feed) feed->SetDevices(config.devices);
  int stop = 0;
  {
    RunningDevices devices(plugins, *installed);
    devices.Apply(config.devices);
    Notify(hooks, ReadyState(counters));
    // Gone before the stop, whose reads cut short are no device's failure.
    ServiceStatus::Send send;
    if (hooks.service != nullptr)
      send = [&hooks](const std::string& state) { return hooks.service->Send(state); };
    std::optional<ServiceStatus> service_status(std::in_place, send, counters, ServiceStatus::Timing());
    service_status->SetPeers(PeersOf(config.devices));
    const std::unique_ptr<WatchdogPinger> watchdog =
        hooks.service == nullptr ? nullptr : std::make_unique<WatchdogPinger>(*hooks.service, [&counters] {
          return PassProgress(counters);
        });
    while ((stop = hooks.wait_for_stop(counters)) == SIGHUP && hooks.reload) {
      Notify(hooks, ReloadingState());
      ApplyReload(devices, feed.get(), hooks, counters, *service_status);
      Notify(hooks, ReadyState(counters));
    }
    service_status.reset();
    Notify(hooks, "STOPPING=1\nSTATUS=stopping: " + SummaryText(counters));
  }
  // The devices are gone: what waits is published before the status file's last counts.
  if (feed) feed->Stop();
  return stop;
}

}  // namespace loophost
