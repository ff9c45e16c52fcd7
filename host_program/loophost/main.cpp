#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "host_program/cli/command_line.h"
#include "host_program/cli/exit_codes.h"
#include "host_program/commands/commands.h"
#include "host_program/log/host_message.h"
#include "host_program/log/journal_sink.h"
#include "host_program/plugins/findings_in_child.h"
#include "host_program/process/stop_signals.h"

namespace {

constexpr const char* kHelp =
    "usage: loophost <command> [options]\n"
    "\n"
    "A desk host for device-driver plug-ins reached over BACnet/IP.\n"
    "\n"
    "commands:\n"
    "  run       load plug-ins and run the devices of a JSON configuration\n"
    "  demo      run the loop device against an embedded simulated field device\n"
    "  history   print or export (CSV) the stored history entries\n"
    "  alarms    print or export (CSV) the stored alarm and change reports\n"
    "  report    write an HTML page with charts and a summary of the history\n"
    "  check     check plug-in files as this host would use them\n"
    "  status    print a run's status file (per-device health) as a table\n"
    "  discover  find BACnet/IP devices with Who-Is and list their I-Am answers\n"
    "  probe     read the seven inputs' values and descriptions from a device, with verdicts\n"
    "\n"
    "\"loophost <command> --help\" tells a command's options; \"loophost --version\" the version.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Before any thread starts, so that every thread inherits the mask. Only
  // run and demo take the stop signals through their own wait.
  if (!args.empty() && (args[0] == "run" || args[0] == "demo")) {
    loophost::BlockStopSignals();
    loophost::IgnoreBrokenPipes();
  } else {
    loophost::UnblockStopSignals();
  }
  // Once, before any thread tells: under journald the messages carry their fields.
  loophost::UseLogSink(loophost::SinkForStream(STDERR_FILENO));
  if (!args.empty() && args[0] == "--version") {
    std::printf("loophost %s\n", ZELK_VERSION);
    return loophost::kExitOk;
  }
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kHelp, args.empty() ? stderr : stdout);
    return args.empty() ? loophost::kExitUsage : loophost::kExitOk;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  try {
    if (args[0] == "run") return loophost::RunCommand(rest);
    if (args[0] == "demo") return loophost::DemoCommand(rest);
    if (args[0] == "history") return loophost::HistoryCommand(rest);
    if (args[0] == "alarms") return loophost::AlarmsCommand(rest);
    if (args[0] == "report") return loophost::ReportCommand(rest);
    if (args[0] == "check") return loophost::CheckCommand(rest);
    if (args[0] == "status") return loophost::StatusCommand(rest);
    if (args[0] == "discover") return loophost::DiscoverCommand(rest);
    if (args[0] == "probe") return loophost::ProbeCommand(rest);
  } catch (const loophost::StoppedBySignal& error) {
    // Like a run's stop: told, then the signal's own exit code.
    loophost::Tell(loophost::Priority::kInfo, "%s", error.what());
    return loophost::ExitForSignal(error.Signal());
  } catch (const loophost::UsageError& error) {
    loophost::Tell(loophost::Priority::kError, "%s\n(loophost %s --help tells its options)", error.what(),
                   args[0].c_str());
    return loophost::kExitUsage;
  } catch (const std::exception& error) {
    loophost::Tell(loophost::Priority::kError, "%s", error.what());
    return loophost::kExitFailure;
  }
  loophost::Tell(loophost::Priority::kError, "unknown command \"%s\"\n(loophost --help tells the commands)",
                 args[0].c_str());
  return loophost::kExitUsage;
}
