#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host_program/config/host_config.h"
#include "host_program/health/host_counters.h"
#include "host_program/plugins/plugin_set.h"
#include "host_program/process/service_notifier.h"
#include "host_program/run/loop_host_services.h"

namespace loophost {

struct HostHooks {
  ReportHandler on_report;
  // Every line the devices write to std::cout, called from their threads at once.
  std::function<void(const std::string&)> on_log_line;
  // Returns when the host is to stop: the stop signal, or 0. SIGHUP stops
  // too, unless `reload` is given.
  std::function<int(const HostCounters&)> wait_for_stop;
  // On SIGHUP: the configuration read again, or nothing (the run goes on unchanged).
  std::function<std::optional<HostConfig>()> reload;
  // The service manager, told READY once every device is set up,
  // RELOADING and READY around a reload, STOPPING at the stop, with a STATUS
  // line; its watchdog pinged while the devices make progress. None: not told.
  const ServiceNotifier* service = nullptr;
};

// Runs the configured devices until hooks.wait_for_stop returns: enters the
// working directory, opens the history database, installs the services,
// starts the status file's writer (when configured), creates and sets up
// every device; then wakes every waiting BACnet read (the services refuse
// further requests), destroys every device (stopping its thread), writes the
// status file a last time, closes the services and the database and goes
// back to the first directory. The plug-ins stay loaded: `plugins` outlives the devices.
// Returns what wait_for_stop returned. A device whose settings fail is told
// on standard error and keeps running: its sampling thread has started.
// Each SIGHUP with `reload` given makes the devices those of the configuration
// it returns (RunningDevices::Apply).
int RunDevices(const HostConfig& config, const PluginSet& plugins, const HostHooks& hooks,
               HostCounters& counters);

}  // namespace loophost
