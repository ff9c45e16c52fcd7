// loophost with N loop devices against bacnet_sim processes on loopback, the
// history database on disk: what the process holds (RSS, threads, fds), the
// CPU it takes, reports per second against those due (one per device every
// 5 s), the deviation of each device's report interval from 5 s (median and
// p99), whether every round was stored, and how long the stop takes (from
// the stop request to the devices destroyed and the history drained).
//
//   scale_benchmark --devices N [--seconds S] [--simulators K] [--dir DIR]
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.h"
#include "host_program/output/line_output.h"
#include "host_program/output/report_line.h"
#include "host_program/plugins/plugin_set.h"
#include "host_program/run/host_run.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kCadenceSeconds = 5.0;

struct Options {
  unsigned devices = 100;
  double seconds = 30;
  unsigned simulators = 0;  // 0: one per 100 devices
  std::string dir = ".";
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--devices") options.devices = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    else if (name == "--seconds") options.seconds = std::strtod(value, nullptr);
    else if (name == "--simulators") options.simulators = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    else if (name == "--dir") options.dir = value;
    else throw std::runtime_error("unknown option " + name);
  }
  if (options.devices == 0 || !(options.seconds >= 12.5))
    throw std::runtime_error("usage: scale_benchmark --devices N [--seconds S>=12.5] [--simulators K] [--dir DIR]");
  // One simulator takes the in-phase burst of 100 devices' requests into its
  // socket's default receive buffer; more would be dropped there.
  if (options.simulators == 0) options.simulators = (options.devices + 99) / 100;
  return options;
}

// A bacnet_sim process on a port the system picks.
class Simulator {
 public:
  Simulator() {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {BACNET_SIM_PATH, "--port", "0", "--duration", "86400"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int result = posix_spawn(&pid_, BACNET_SIM_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (result != 0) throw std::runtime_error("cannot start " BACNET_SIM_PATH);
    // "bacnet_sim listening on 127.0.0.1:PORT (device N)"
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    const std::size_t at = line.find("listening on ");
    if (at == std::string::npos) throw std::runtime_error("bacnet_sim said: " + line);
    address_ = line.substr(at + 13, line.find(' ', at + 13) - (at + 13));
  }
  ~Simulator() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& Address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

struct ProcessState {
  double rss_mib = 0;
  unsigned threads = 0;
  unsigned fds = 0;
};

ProcessState ReadProcessState() {
  ProcessState state;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) state.rss_mib = std::strtod(line.c_str() + 6, nullptr) / 1024;
    if (line.rfind("Threads:", 0) == 0) state.threads = static_cast<unsigned>(std::strtoul(line.c_str() + 8, nullptr, 10));
  }
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++state.fds;
  }
  return state;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = ParseOptions(argc, argv);
    // One socket per device, and the database, the simulators' pipes, ...
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    const std::filesystem::path dir =
        std::filesystem::absolute(options.dir) / ("scale." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::unique_ptr<Simulator>> simulators;
    for (unsigned k = 0; k < options.simulators; ++k) simulators.push_back(std::make_unique<Simulator>());

    loophost::HostConfig config;
    config.plugins = {ZELK_PLUGIN_PATH};
    config.working_directory = dir.string();
    config.history_db = (dir / "history.db").string();
    for (unsigned d = 0; d < options.devices; ++d) {
      loophost::DeviceConfig device;
      device.model = "zelk_loop_t_b";
      device.data_id = d;
      device.peer_address = simulators[d % simulators.size()]->Address();
      device.settings["appSetting"]["b_mode"] = 1;
      config.devices.push_back(device);
    }
    const loophost::PluginSet plugins(config);

    // As `run --reports FILE` with standard output on /dev/null.
    const auto reports = loophost::LineOutput::ToFile((dir / "reports.jsonl").string(),
                                                      loophost::LineOutput::FileMode::kAppend);
    const auto log = loophost::LineOutput::ToFile("/dev/null", loophost::LineOutput::FileMode::kAppend);
    // Each device's report times, written by that device's thread only.
    std::vector<std::vector<Clock::time_point>> report_times(options.devices);
    for (auto& times : report_times) times.reserve(static_cast<std::size_t>(options.seconds / kCadenceSeconds) + 4);

    loophost::HostCounters counters;
    loophost::HostHooks hooks;
    hooks.on_report = [&](const loophost::LoopRecord& record, int type) {
      report_times[record.data_id].push_back(Clock::now());
      reports->Write(loophost::FormatReportLine(record, type));
    };
    hooks.on_log_line = [&](const std::string& line) { log->Write("log " + line); };

    ProcessState held;
    double cpu = 0;
    Clock::time_point window_start, window_end, stop_asked;
    hooks.wait_for_stop = [&](const loophost::HostCounters&) {
      // The first pass of every device is behind us after one cadence; the
      // window starts and ends half a cadence away from the devices' passes,
      // which all began together, and spans whole cadences.
      std::this_thread::sleep_for(std::chrono::duration<double>(1.5 * kCadenceSeconds));
      window_start = Clock::now();
      const double cpu_start = CpuSeconds();
      const double cadences = std::floor((options.seconds - 1.5 * kCadenceSeconds) / kCadenceSeconds);
      std::this_thread::sleep_for(std::chrono::duration<double>(std::max(1.0, cadences) * kCadenceSeconds));
      window_end = Clock::now();
      cpu = CpuSeconds() - cpu_start;
      held = ReadProcessState();
      stop_asked = Clock::now();
      return 0;
    };
    const Clock::time_point started = Clock::now();
    loophost::RunDevices(config, plugins, hooks, counters);
    const double stop_seconds = std::chrono::duration<double>(Clock::now() - stop_asked).count();
    const std::uint64_t lost_lines = reports->Finish() + log->Finish();

    std::vector<double> deviations_ms;
    std::size_t window_reports = 0;
    for (const auto& times : report_times)
      for (std::size_t i = 0; i < times.size(); ++i) {
        if (times[i] < window_start || times[i] > window_end) continue;
        ++window_reports;
        if (i > 0 && times[i - 1] >= window_start)
          deviations_ms.push_back(std::fabs(
              std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count() -
              kCadenceSeconds * 1000));
      }
    const double window = std::chrono::duration<double>(window_end - window_start).count();
    const Spread deviation = SpreadOf(deviations_ms);
    std::printf("scale: %u devices, %u simulators, window %.1f s (after %.1f s of start-up and first passes), CPUs online %ld\n",
                options.devices, options.simulators, window,
                std::chrono::duration<double>(window_start - started).count(), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("  RSS %.1f MiB, threads %u, fds %u, CPU %.1f %% of one core\n", held.rss_mib, held.threads,
                held.fds, 100 * cpu / window);
    std::printf("  reports/s %.1f, due %.1f (%.3f)\n", window_reports / window,
                options.devices / kCadenceSeconds, window_reports / window / (options.devices / kCadenceSeconds));
    std::printf("  report interval deviation: median %.2f ms, p99 %.2f ms (%zu intervals)\n",
                deviation.median, deviation.p99, deviation.count);
    std::printf("  rounds %llu, stored %llu, lost %llu, failed reads %llu, lost output lines %llu\n",
                static_cast<unsigned long long>(counters.rounds.load()),
                static_cast<unsigned long long>(counters.stored.load()),
                static_cast<unsigned long long>(loophost::LostEntries(counters)),
                static_cast<unsigned long long>(counters.failed_reads.load()),
                static_cast<unsigned long long>(lost_lines));
    std::printf("  stop: %.3f s\n", stop_seconds);
    simulators.clear();
    std::filesystem::remove_all(dir);
    return counters.stored == counters.rounds && loophost::LostEntries(counters) == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "scale_benchmark: %s\n", error.what());
    return 1;
  }
}
