#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "host_program/cli/command_line.h"
#include "host_program/cli/exit_codes.h"
#include "host_program/commands/commands.h"
#include "host_program/history/open/open_history.h"
#include "host_program/log/host_message.h"
#include "host_program/output/line_output.h"
#include "host_program/output/live_view.h"
#include "host_program/output/report_line.h"
#include "host_program/process/stop_signals.h"
#include "host_program/report/html_report.h"
#include "host_program/run/host_run.h"
#include "host_program/trial/demo_files.h"
#include "host_program/trial/demo_simulator.h"
#include "simulated_field_device.h"

namespace loophost {
namespace {

const std::vector<OptionSpec> kOptions = {
    {"seconds", "N", "run for N seconds (default 30)"},
    {"dir", "DIR", "the demo directory (default: a new one under $TMPDIR or /tmp)"},
    {"plugin", "FILE", "the plug-in (default: zelk_loop_t_b.so next to loophost, the installed one, or the build's)"},
};

constexpr const char* kSummary =
    "Starts a simulated BACnet/IP field device on 127.0.0.1 (a port the system\n"
    "chooses), writes a configuration with one loop device and its signal\n"
    "dictionary into the demo directory, runs the host and shows every report's\n"
    "seven values. The history database, the JSON report lines (reports.jsonl),\n"
    "the plug-in's log (plugin.log) and, written at the end, the HTML report\n"
    "(report.html) stay in the demo directory.";

// A given path is returned without a look at the file. Otherwise the first candidate that is a
// regular file wins, so a plug-in next to the executable goes before the installed one, and that
// before the build's.
std::string FindPlugin(const std::optional<std::string>& given) {
  if (given) return *given;
  std::error_code error;
  // With the error_code argument a failed read does not throw; the build's path is then the only
  // candidate.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  std::vector<std::string> candidates;
  if (!error) {
    candidates.push_back((self.parent_path() / "zelk_loop_t_b.so").string());
    // An installed tree, wherever it was unpacked.
    candidates.push_back(
        (self.parent_path() / LOOPHOST_INSTALLED_PLUGIN_DIR / "zelk_loop_t_b.so").lexically_normal().string());
  }
  // Added in every case, so the list is never empty and front() in the message below is valid.
  candidates.push_back(LOOPHOST_BUILD_PLUGIN);
  for (const std::string& candidate : candidates)
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  throw std::runtime_error("cannot find zelk_loop_t_b.so (looked at " + candidates.front() +
                           "); give --plugin FILE");
}

}  // namespace

int DemoCommand(const std::vector<std::string>& args) {
  const ParsedOptions options(args, kOptions);
  if (PrintHelpWhenAsked(options, "loophost demo [options]", kSummary, kOptions)) return kExitOk;
  const long long seconds = options.Integer("seconds", 1, 86400).value_or(30);
  const std::string plugin = std::filesystem::absolute(FindPlugin(options.Value("plugin"))).string();
  const std::string directory = MakeDemoDirectory(options.Value("dir").value_or(""));

  bacnet::SimulatedFieldDevice simulator(DemoSimulatorConfig());
  simulator.Start();
  const DemoFiles files = WriteDemoFiles(directory, plugin, simulator.Port());

  const HostConfig config = LoadHostConfig(files.config);
  const PluginSet plugins(config);
  const std::unique_ptr<LineOutput> log = LineOutput::ToFile(files.plugin_log, LineOutput::FileMode::kAppend);
  const std::unique_ptr<LineOutput> reports = LineOutput::ToFile(files.reports, LineOutput::FileMode::kAppend);
  std::printf("loophost demo: simulated field device on %s, loop device 1001, %lld s\n"
              "  directory:        %s\n  configuration:    %s\n  plug-in log:      %s\n"
              "  reports:          %s\n  history database: %s\n"
              "A pass every 5 s reads the seven analog inputs; each complete pass reports:\n",
              simulator.Address().c_str(), seconds, files.directory.c_str(), files.config.c_str(),
              files.plugin_log.c_str(), files.reports.c_str(), files.history_db.c_str());
  std::fflush(stdout);

  LiveView view(stdout, isatty(STDOUT_FILENO) == 1);
  HostCounters counters;
  HostHooks hooks;
  hooks.on_report = [&](const LoopRecord& record, int data_type_id) {
    reports->Write(FormatReportLine(record, data_type_id));
    view.Show(record);
  };
  hooks.on_log_line = [&](const std::string& line) { log->Write(line); };
  hooks.wait_for_stop = [&](const HostCounters&) {
    return WaitForStopSignal(std::chrono::milliseconds(seconds * 1000));
  };
  const int stop = RunDevices(config, plugins, hooks, counters);
  simulator.Stop();
  view.Finish();

  std::printf("%s\n", SummaryText(counters).c_str());
  std::printf("alarm calls %llu: the loop device fills no current values, so its alarm passes "
              "have nothing to check\n",
              static_cast<unsigned long long>(counters.alarms));
  std::printf("history database: %s\nlook at it with: loophost history --db %s\n",
              files.history_db.c_str(), files.history_db.c_str());
  WriteHtmlReport(*OpenHistoryForReading(files.history_db), files.history_db, {}, files.report);
  std::printf("report: %s\n", files.report.c_str());
  const std::uint64_t lost_lines = reports->Finish() + log->Finish();
  if (lost_lines > 0)
    Tell(Priority::kError, "%llu output lines could not be written", static_cast<unsigned long long>(lost_lines));
  return LostEntries(counters) > 0 || lost_lines > 0 ? kExitFailure : ExitForSignal(stop);
}

}  // namespace loophost
