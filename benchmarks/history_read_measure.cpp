// Reading a device's history out, against the tools made for it, side by
// side in one run on DAYS of one device (device_year.h) with its summaries:
// `loophost history --csv -` of the last CSV_DAYS against `sqlite3 -csv` of
// the same rows, and `loophost history --every 1h` of all DAYS against
// `rrdtool xport` of each input's hourly min, max and mean from an RRD of
// the same layout (raw rows 30 days, minute and hour min/max/mean), filled
// by `rrdtool update` from the same values. Each command runs REPEATS times
// in turn with the others, output to /dev/null; the median wall time, its
// CPU time and the largest peak RSS are printed, and the ratios of the
// medians. With --before, an earlier loophost runs beside this one.
// Prints the figures; not a test. Usage:
//   history_read_measure DIR [DAYS [CSV_DAYS [REPEATS]]] [--before LOOPHOST]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "device_year.h"
#include "host_program/history/open/open_history.h"
#include "host_program/history/sqlite/history_schema.h"
#include "host_program/history/sqlite/sqlite_handle.h"
#include "host_program/history/summaries/value_columns.h"
#include "host_program/report/report_data.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double wall = 0;
  double cpu = 0;
  double rss_mib = 0;
};

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs `args` with `input` on its standard input and its output to
// /dev/null; throws when it fails.
Run RunCommand(const std::vector<std::string>& args, const std::string& input = {}) {
  int pipe_fds[2] = {-1, -1};
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  const auto begun = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[0], 0);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_fds[0]);
  for (std::size_t done = 0; done < input.size();) {
    const ssize_t n = write(pipe_fds[1], input.data() + done, input.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(pipe_fds[1]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run run;
  run.wall = std::chrono::duration<double>(Clock::now() - begun).count();
  run.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  run.rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
  return run;
}

// The RRD of the database's raw rows: one data source an input, a row a
// pass; the updates go to `rrdtool -` a thousand to a command.
void BuildRrd(const std::string& db_path, const std::string& rrd, std::int64_t first, std::int64_t last) {
  const std::int64_t step = loophost::kPassSeconds;
  std::string script =
      "create " + rrd + " --start " + std::to_string(first - step) + " --step " + std::to_string(step);
  for (unsigned k = 0; k < loophost::kValueCount; ++k)
    script += " DS:" + loophost::ValueColumn(k) + ":GAUGE:" + std::to_string(2 * step) + ":U:U";
  script += " RRA:AVERAGE:0.5:1:" + std::to_string(30 * 86400 / step);
  for (const char* function : {"MIN", "MAX", "AVERAGE"}) {
    script += std::string(" RRA:") + function + ":0.5:" + std::to_string(60 / step) + ":" +
              std::to_string(std::max<std::int64_t>(1, (last - first) / 60 + 1));
    script += std::string(" RRA:") + function + ":0.5:" + std::to_string(3600 / step) + ":" +
              std::to_string(std::max<std::int64_t>(1, (last - first) / 3600 + 1));
  }
  script += "\n";
  loophost::SqliteDatabase db(db_path, loophost::SqliteDatabase::Mode::kReadOnly);
  std::string select = "SELECT record_seconds";
  for (unsigned k = 0; k < loophost::kValueCount; ++k) select += ", " + loophost::ValueColumn(k);
  select += " FROM history ORDER BY record_seconds";
  loophost::SqliteStatement rows(db, select.c_str());
  int in_command = 0;
  while (rows.Step()) {
    if (in_command == 0) script += "update " + rrd;
    script += " " + std::to_string(rows.Int(0));
    for (int k = 1; k <= static_cast<int>(loophost::kValueCount); ++k) script += ":" + rows.Text(k);
    if (++in_command == 1000) {
      script += "\n";
      in_command = 0;
    }
  }
  if (in_command) script += "\n";
  RunCommand({"rrdtool", "-"}, script);
}

std::vector<std::string> XportArgs(const std::string& rrd, std::int64_t first, std::int64_t last) {
  std::vector<std::string> args = {
      "rrdtool", "xport", "--start", std::to_string(first), "--end", std::to_string(last), "--step", "3600"};
  for (unsigned k = 0; k < loophost::kValueCount; ++k)
    for (const char* function : {"MIN", "MAX", "AVERAGE"}) {
      const std::string name = std::string(function) + std::to_string(k);
      args.push_back("DEF:" + name + "=" + rrd + ":" + loophost::ValueColumn(k) + ":" + function);
      args.push_back("XPORT:" + name);
    }
  return args;
}

std::string SqliteCsvQuery(std::int64_t from, std::int64_t to) {
  std::string columns = "id, data_id, model, record_time, stored_at";
  for (unsigned k = 0; k < loophost::kValueCount; ++k) columns += ", " + loophost::ValueColumn(k);
  return "SELECT " + columns + ", record_time_note, host FROM history WHERE record_seconds BETWEEN " +
         std::to_string(from) + " AND " + std::to_string(to) + " ORDER BY record_seconds, id";
}

struct Figures {
  std::vector<Run> runs;
  Run Median() const {
    std::vector<Run> sorted = runs;
    std::sort(sorted.begin(), sorted.end(), [](const Run& a, const Run& b) { return a.wall < b.wall; });
    Run median = sorted[sorted.size() / 2];
    for (const Run& run : runs) median.rss_mib = std::max(median.rss_mib, run.rss_mib);
    return median;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  std::string before;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--before" && i + 1 < argc)
      before = argv[++i];
    else
      positional.emplace_back(argv[i]);
  }
  if (positional.empty()) {
    std::fprintf(stderr, "usage: %s DIR [DAYS [CSV_DAYS [REPEATS]]] [--before LOOPHOST]\n", argv[0]);
    return 2;
  }
  const std::string dir = positional[0];
  const std::int64_t days = positional.size() > 1 ? std::atoll(positional[1].c_str()) : 365;
  const std::int64_t csv_days = positional.size() > 2 ? std::atoll(positional[2].c_str()) : 30;
  const int repeats = std::max(1, positional.size() > 3 ? std::atoi(positional[3].c_str()) : 3);
  std::filesystem::create_directories(dir);
  const std::string db = dir + "/year.db";
  const std::string rrd = dir + "/year.rrd";
  const std::int64_t start = 1766300000;  // December 2025

  auto begun = Clock::now();
  std::filesystem::remove(db);
  loophost::OpenHistoryForWriting(db, "desk").reset();
  FillHistory(db, loophost::kHistorySchemaVersion, days * 86400 / loophost::kPassSeconds, start);
  SummarizeHistory(db);
  std::int64_t first = 0, last = 0, csv_rows = 0;
  {
    loophost::SqliteDatabase read(db, loophost::SqliteDatabase::Mode::kReadOnly);
    first = read.QueryInteger("SELECT min(record_seconds) FROM history");
    last = read.QueryInteger("SELECT max(record_seconds) FROM history");
    csv_rows = read.QueryInteger(
        ("SELECT count(*) FROM history WHERE record_seconds >= " + std::to_string(last - csv_days * 86400))
            .c_str());
  }
  std::filesystem::remove(rrd);
  BuildRrd(db, rrd, first, last);
  std::printf("history: %lld days, database %.1f MiB, RRD %.1f MiB, built in %.1f s\n",
              static_cast<long long>(days), std::filesystem::file_size(db) / 1048576.0,
              std::filesystem::file_size(rrd) / 1048576.0,
              std::chrono::duration<double>(Clock::now() - begun).count());

  const std::int64_t csv_from = last - csv_days * 86400;
  // --from and --to in UTC, as the RRD's and SQLite's seconds are.
  const auto utc = [](std::int64_t seconds) {
    char text[32];
    const std::time_t t = seconds;
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return std::string(text);
  };
  struct Command {
    std::string name;
    std::vector<std::string> args;
  };
  std::vector<Command> commands = {
      {"sqlite3 -csv", {"sqlite3", "-csv", "-header", db, SqliteCsvQuery(csv_from, last)}},
      {"rrdtool xport", XportArgs(rrd, first, last)},
  };
  std::vector<std::pair<std::string, std::string>> loophosts = {{"after", LOOPHOST_PATH}};
  if (!before.empty()) loophosts.insert(loophosts.begin(), {"before", before});
  for (const auto& [when, path] : loophosts) {
    commands.push_back(
        {"history --csv (" + when + ")",
         {path, "history", "--db", db, "--csv", "-", "--from", utc(csv_from), "--to", utc(last)}});
    commands.push_back({"history --every 1h (" + when + ")", {path, "history", "--db", db, "--every", "1h"}});
  }
  std::map<std::string, Figures> figures;
  for (int i = 0; i < repeats; ++i)
    for (const Command& command : commands) figures[command.name].runs.push_back(RunCommand(command.args));
  std::printf("%lld rows of %lld days through --csv; the year's hours through --every 1h; median of %d:\n",
              static_cast<long long>(csv_rows), static_cast<long long>(csv_days), repeats);
  for (const Command& command : commands) {
    const Run run = figures[command.name].Median();
    std::printf("  %-28s wall %7.3f s, CPU %7.3f s, peak RSS %7.1f MiB\n", command.name.c_str(), run.wall,
                run.cpu, run.rss_mib);
  }
  for (const auto& loophost : loophosts) {
    const std::string& when = loophost.first;
    const double csv = figures["history --csv (" + when + ")"].Median().wall;
    const double every = figures["history --every 1h (" + when + ")"].Median().wall;
    std::printf("%s: --csv / sqlite3 -csv %.2fx (goal 1.3x), --every 1h / rrdtool xport %.2fx (goal 3x)\n",
                when.c_str(), csv / figures["sqlite3 -csv"].Median().wall,
                every / figures["rrdtool xport"].Median().wall);
  }
  return 0;
}
