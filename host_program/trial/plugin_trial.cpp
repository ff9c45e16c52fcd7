#include "host_program/trial/plugin_trial.h"

#include <atomic>
#include <filesystem>
#include <memory>

#include "host_program/plugins/plugin_library.h"
#include "host_program/process/stop_signals.h"
#include "host_program/run/host_run.h"
#include "host_program/trial/demo_files.h"
#include "host_program/trial/demo_simulator.h"
#include "simulated_field_device.h"

namespace loophost {
namespace {

// A scratch demo directory, removed with everything in it.
class TrialDirectory {
 public:
  TrialDirectory() : path_(MakeDemoDirectory("")) {}
  ~TrialDirectory() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

Findings RunOneDevice(const std::string& path, const std::string& model, std::chrono::seconds limit) {
  bacnet::SimulatedFieldDevice simulator(DemoSimulatorConfig());
  simulator.Start();
  const TrialDirectory directory;
  const DemoFiles files = WriteDemoFiles(directory.Path(), path, simulator.Port());
  HostConfig config = LoadHostConfig(files.config);
  config.devices[0].model = model;
  const PluginSet plugins(config);

  std::atomic<unsigned> record_length{0};
  std::atomic<int> data_type{0};
  HostCounters counters;
  HostHooks hooks;
  hooks.on_report = [&](const LoopRecord& record, int data_type_id) {
    data_type = data_type_id;
    record_length = record.bytes.size();
  };
  hooks.on_log_line = [](const std::string&) {};
  hooks.wait_for_stop = [&](const HostCounters& seen) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline && (seen.passes == 0 || seen.rounds == 0))
      if (const int signal = WaitForStopSignal(std::chrono::milliseconds(20))) return signal;
    return 0;
  };
  RunDevices(config, plugins, hooks, counters);
  simulator.Stop();

  const std::string device = "device " + std::to_string(config.devices[0].data_id) + " at " +
                             config.devices[0].peer_address;
  Findings findings;
  findings.push_back({"device", true, model + ": created, Init and InitSetting, " + device});
  if (counters.passes == 0)
    findings.push_back({"pass", false, "no pass began within " + std::to_string(limit.count()) + " s"});
  else if (counters.failed_reads != 0)
    findings.push_back({"pass", false, std::to_string(counters.failed_reads) + " reads failed"});
  else
    findings.push_back({"pass", true, "every read answered by the simulated field device"});
  if (counters.rounds == 0)
    findings.push_back({"round", false, "no SaveDeviceHistory within " + std::to_string(limit.count()) + " s"});
  else
    findings.push_back({"round", counters.store_errors == 0,
                        "SaveDeviceHistory and a live report of data type " + std::to_string(data_type) +
                            ", " + std::to_string(record_length) + " bytes" +
                            (counters.store_errors == 0 ? "" : "; the database refused an entry")});
  return findings;
}

}  // namespace

Findings PluginTrial(const std::string& path, std::chrono::seconds limit) {
  Findings findings;
  std::vector<std::string> models;
  try {
    // The library lives only inside this block, so the names are copied out to models, which
    // outlives it.
    const PluginLibrary library(path);
    models = library.Models();
  } catch (const std::exception& error) {
    findings.push_back({"load", false, error.what()});
    return findings;
  }
  findings.push_back({"load", true, "dlopen RTLD_NOW | RTLD_LOCAL, get_providers"});
  for (const std::string& model : models) findings.push_back({"provider", true, "model " + model});
  try {
    // Only the first model is run; the others are just listed as providers.
    const Findings run = RunOneDevice(path, models.front(), limit);
    findings.insert(findings.end(), run.begin(), run.end());
  } catch (const std::exception& error) {
    // An exception discards the findings RunOneDevice had gathered, so this single failure follows
    // the load and provider entries.
    findings.push_back({"device", false, error.what()});
  }
  return findings;
}

}  // namespace loophost
