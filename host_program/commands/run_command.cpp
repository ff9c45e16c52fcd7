#include <unistd.h>

#include <exception>
#include <filesystem>
#include <memory>

#include "host_program/cli/command_line.h"
#include "host_program/cli/exit_codes.h"
#include "host_program/commands/commands.h"
#include "host_program/log/host_message.h"
#include "host_program/log/stderr_sink.h"
#include "host_program/output/line_output.h"
#include "host_program/output/report_line.h"
#include "host_program/process/set_up_stop_watch.h"
#include "host_program/process/stop_signals.h"
#include "host_program/run/config_reload.h"
#include "host_program/run/host_run.h"

namespace loophost {
namespace {

const std::vector<OptionSpec> kOptions = {
    {"config", "FILE", "the JSON configuration (required)"},
    {"reports", "FILE",
     "append the JSON report lines to FILE (\"-\": bare on standard output, the\n"
     "                        log lines then on standard error)"},
    {"seconds", "N", "stop after N seconds (default 0: run until SIGINT or SIGTERM; SIGHUP reloads)"},
};

constexpr const char* kSummary =
    "Loads the configured plug-ins, runs their devices over BACnet/IP and keeps their\n"
    "history and alarms in the history database (an SQLite file or PostgreSQL).\n"
    "Standard output carries one line per device log line, \"log <text>\", and,\n"
    "without --reports, one line per live report, \"report <json>\". SIGHUP reads\n"
    "the configuration again: devices whose data id stays get InitSetting when their\n"
    "settings changed, new ones are created, removed ones destroyed; a configuration\n"
    "that fails changes nothing. --seconds counts from the start, across reloads.";

}  // namespace

int RunCommand(const std::vector<std::string>& args) {
  const ParsedOptions options(args, kOptions);
  if (PrintHelpWhenAsked(options, "loophost run --config FILE [options]", kSummary, kOptions)) return kExitOk;
  const std::optional<std::string> config_path = options.Value("config");
  if (!config_path) throw UsageError("run needs --config FILE");
  const long long seconds = options.Integer("seconds", 0, 31536000).value_or(0);

  // Until the devices are set up and the program waits for its stop.
  SetUpStopWatch set_up_watch;
  // Read again on SIGHUP, from wherever the run is then.
  const std::string config_file = std::filesystem::absolute(*config_path).string();
  const std::string start_directory = std::filesystem::current_path().string();
  const HostConfig config = LoadHostConfig(config_file, start_directory);
  const PluginSet plugins(config);
  // Opened only once configuration and plug-ins are known to be good.
  const std::optional<std::string> reports_path = options.Value("reports");
  // "--reports -": standard output carries the bare report lines only, the log goes to standard error.
  const bool reports_on_stdout = reports_path == std::optional<std::string>("-");
  const std::unique_ptr<LineOutput> out = reports_on_stdout ? LineOutput::ToStderr() : LineOutput::ToStdout();
  const std::unique_ptr<LineOutput> reports_file =
      !reports_path       ? nullptr
      : reports_on_stdout ? LineOutput::ToStdout()
                          : LineOutput::ToFile(*reports_path, LineOutput::FileMode::kAppend);
  const std::string report_prefix =
      reports_file ? "" : PriorityPrefix(STDOUT_FILENO, Priority::kInfo) + "report ";
  LineOutput& reports = reports_file ? *reports_file : *out;

  HostCounters counters;
  HostHooks hooks;
  hooks.on_report = [&](const LoopRecord& record, int data_type_id) {
    reports.Write(report_prefix + FormatReportLine(record, data_type_id));
  };
  // Under journald each kind of line carries its priority; the plug-in's are information.
  const int log_fd = reports_on_stdout ? STDERR_FILENO : STDOUT_FILENO;
  const std::string log_prefix = PriorityPrefix(log_fd, Priority::kInfo) + "log ";
  hooks.on_log_line = [&](const std::string& line) { out->Write(log_prefix + line); };
  RunTimeLimit time_limit(seconds > 0 ? std::optional(std::chrono::milliseconds(seconds * 1000))
                                      : std::nullopt);
  hooks.wait_for_stop = [&](const HostCounters&) {
    if (const int early = set_up_watch.Finish()) return early;
    return time_limit.Wait();
  };
  hooks.reload = [&] { return ReloadConfig(config_file, start_directory, config, plugins); };
  const ServiceNotifier service = ServiceNotifier::FromEnvironment();
  hooks.service = &service;
  const int stop = RunDevices(config, plugins, hooks, counters);
  const std::uint64_t lost_lines = (reports_file ? reports_file->Finish() : 0) + out->Finish();
  const std::string mqtt = counters.mqtt.in_use ? ", " + MqttSummaryText(counters.mqtt) : "";
  Tell(Priority::kInfo,
       "stopped: %s, alarm calls %llu, entries stored %llu, old entries deleted %llu, old summaries deleted "
       "%llu%s",
       SummaryText(counters).c_str(), static_cast<unsigned long long>(counters.alarms),
       static_cast<unsigned long long>(counters.stored),
       static_cast<unsigned long long>(counters.history_deleted),
       static_cast<unsigned long long>(counters.summaries_deleted), mqtt.c_str());
  if (LostEntries(counters) > 0)
    Tell(Priority::kError, "%llu entries did not reach the history database",
         static_cast<unsigned long long>(LostEntries(counters)));
  if (lost_lines > 0)
    Tell(Priority::kError, "%llu output lines could not be written",
         static_cast<unsigned long long>(lost_lines));
  // A requested stop (a signal) fails only for what was lost; what the run
  // could not do is then a warning. A run of --seconds fails for both.
  const bool requested_stop = stop > 0;
  const Priority verdict = requested_stop ? Priority::kWarning : Priority::kError;
  const std::vector<DeviceText> silent = DevicesWithoutRound(counters);
  for (const DeviceText& device : silent)
    Tell(verdict, {{kDataIdField, std::to_string(device.data_id)}}, "%s", device.text.c_str());
  const bool status_unwritten = !config.status_file.empty() && counters.status_writes == 0;
  if (status_unwritten) Tell(verdict, "the status file %s was never written", config.status_file.c_str());
  const bool lost = LostEntries(counters) > 0 || lost_lines > 0;
  const bool unfinished = !silent.empty() || status_unwritten;
  return lost || (unfinished && !requested_stop) ? kExitFailure : ExitForSignal(stop);
}

}  // namespace loophost
