#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "host_program/record/record_decoding.h"
#include "loop_record.h"
#include "received_record.h"

// The readers of a history too large to hold: each form of `loophost
// history` and `alarms`, run as a child, must stay under kPeakLimitKiB.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer's shadow memory and quarantine are most of a child's RSS then.
constexpr const char* kPeakUnmeasurable = "peak RSS under a sanitizer is the sanitizer's, not loophost's";
#else
constexpr const char* kPeakUnmeasurable = nullptr;
#endif

constexpr long kPeakLimitKiB = 64 * 1024;
// Enough that a reader holding its rows needs several times the limit
// (about 1.25 KB a CSV row), few enough for a test of some seconds.
constexpr std::int64_t kStreamedEntries = 200000;
constexpr std::int64_t kEntrySpacing = 30;  // seconds: 100,000 minutes of spans

struct ReaderForm {
  const char* label;
  std::vector<std::string> args;  // after "--db DB"
};

inline std::vector<ReaderForm> ReaderForms() {
  return {
      {"history table", {"history"}},
      {"history --csv -", {"history", "--csv", "-"}},
      {"history --json", {"history", "--json"}},
      {"history --names --csv -", {"history", "--names", "--csv", "-"}},
      {"history --raw", {"history", "--raw"}},
      {"history --every 1m", {"history", "--every", "1m"}},
      // The device counts as summarised, but its summary rows are gone.
      {"history --every 1h", {"history", "--every", "1h", "--csv", "-"}},
      {"alarms --csv -", {"alarms", "--csv", "-"}},
      {"alarms table", {"alarms"}},
  };
}

struct PeakRun {
  int status = -1;  // the exit code; -1 when killed or out of time
  long peak_kib = 0;
};

// Starts `program args` with its output to /dev/null; -1 when it cannot.
inline pid_t StartQuiet(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// The child's end and peak; killed when it runs past `deadline`.
inline PeakRun WaitForPeak(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  PeakRun run;
  if (pid < 0) return run;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_kib = usage.ru_maxrss;
  return run;
}

// The seed the test's SQL copies kStreamedEntries times: one entry of
// device 1001 (host "desk") at `start`, one alarm, and its seven points
// with names, so that --names has text to add.
inline void WriteSeed(const std::string& db, std::int64_t start) {
  const std::unique_ptr<loophost::HistoryStore> store = loophost::OpenHistoryForWriting(db, "desk");
  store->Begin(1000);
  float values[7] = {21.5F, 40.25F, -3.5F, 55.0F, 1.0F, 0.5F, 99.0F};
  const std::vector<unsigned char> record = LoopRecordBytes(1001, values, start);
  store->AddHistory(
      ReceivedRecord(1001, "zelk_loop_t_b", record.data(), static_cast<unsigned>(record.size())));
  loophost::AlarmEntry alarm;
  alarm.kind = "threshold_bool";
  alarm.data_id = 1001;
  alarm.model = "zelk_loop_t_b";
  alarm.signal = "loop_input_3";
  alarm.alarm_id = "001003003";
  alarm.value_text = "1";
  alarm.message = "Loop input 3 out of range";
  alarm.active = 1;
  alarm.level = 2;
  alarm.check_kind = 0;
  store->AddAlarm(alarm);
  for (unsigned k = 0; k < 7; ++k) {
    loophost::PointEntry point;
    point.data_id = 1001;
    point.input = loophost::InputInstance(k);
    point.name = "Supply temperature " + std::to_string(k);
    point.unit = "degrees-Celsius";
    point.unit_number = 62;
    point.read_seconds = start;
    store->PutPoint(point);
  }
  store->Commit();
}

// Every form under the limit, each figure told. The forms run side by
// side: each child's peak is its own, and the test is done sooner.
inline void ExpectEveryFormUnderTheLimit(const std::string& program, const std::string& db) {
  const std::vector<ReaderForm> forms = ReaderForms();
  std::vector<pid_t> children;
  for (const ReaderForm& form : forms) {
    std::vector<std::string> args = {form.args[0], "--db", db};
    args.insert(args.end(), form.args.begin() + 1, form.args.end());
    children.push_back(StartQuiet(program, args));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const PeakRun run = WaitForPeak(children[i], deadline);
    EXPECT_EQ(run.status, 0) << forms[i].label;
    EXPECT_LT(run.peak_kib, kPeakLimitKiB) << forms[i].label << ": peak " << run.peak_kib / 1024 << " MiB";
    std::printf("%-26s peak %ld KiB\n", forms[i].label, run.peak_kib);
  }
}
