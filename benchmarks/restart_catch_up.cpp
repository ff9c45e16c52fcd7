// loophost opened anew 50 minutes into an hour: DEVICES devices with 600
// entries each in that hour already (every 5 s from its start), then one
// entry a device every 5 s, spread evenly, for SECONDS of real time into
// the history writer and the SQLite store. Prints the entries lost to a
// full queue, the writer's largest lag (from an entry's add to its commit,
// to 1 ms) and most entries waiting, and the peak memory. The prefilled
// file is built once by SQL and kept in DIR; each run first deletes what
// the last one added. Not a test.
// Usage: restart_catch_up [--devices N] [--seconds S] [--dir DIR]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_program/health/host_counters.h"
#include "host_program/history/history_writer.h"
#include "host_program/history/open/open_history.h"
#include "host_program/history/sqlite/sqlite_handle.h"
#include "host_program/record/loop_record.h"
#include "loop_record_at.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kHour = 1766300400;  // 2025-12-21 07:00 UTC
constexpr std::int64_t kRestart = kHour + 3000;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// The history of `devices` up to the restart, in storing order (a
// minute's entries of every device, then the next), built by SQL; kept
// once built, less what a run added.
void Prefill(const std::string& path, unsigned devices) {
  const bool built = std::filesystem::exists(path);
  if (!built) loophost::OpenHistoryForWriting(path, "desk").reset();
  loophost::SqliteDatabase db(path, loophost::SqliteDatabase::Mode::kReadWriteCreate);
  if (built) {
    db.Execute(("DELETE FROM history WHERE record_seconds >= " + std::to_string(kRestart) +
                "; DELETE FROM summaries; PRAGMA wal_checkpoint(TRUNCATE);")
                   .c_str());
    return;
  }
  const auto started = Clock::now();
  std::string values;
  for (unsigned k = 0; k < 7; ++k)
    values += ", " + std::to_string(20 + 5 * k) + " + ((t.i * 7 + d.id * 13 + " + std::to_string(k) +
              ") % 97) / 8.0";
  db.Execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF; DROP INDEX history_by_host_device_time;");
  db.Execute(("BEGIN; WITH RECURSIVE t(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM t WHERE i < 599),"
              " d(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM d WHERE id < " +
              std::to_string(devices) +
              ")"
              " INSERT INTO history(data_id, model, record_time, stored_at, record, ai_22199, ai_22202,"
              " ai_22205, ai_22208, ai_22211, ai_22214, ai_22217, host, record_seconds, record_time_note,"
              " stored_seconds)"
              " SELECT d.id, 'zelk_loop_t_b', strftime('%Y-%m-%d %H:%M:%S', s, 'unixepoch'),"
              " strftime('%Y-%m-%d %H:%M:%S+00:00', s, 'unixepoch'), randomblob(39)" +
              values + ", 'desk', s, NULL, s FROM (SELECT i, " + std::to_string(kHour) +
              " + 5 * i AS s FROM t) t, d ORDER BY t.i, d.id; COMMIT;")
                 .c_str());
  db.Execute(
      "CREATE INDEX history_by_host_device_time ON history(host, data_id, record_seconds);"
      " PRAGMA wal_checkpoint(TRUNCATE);");
  std::printf("  built %u devices x 600 entries in %.1f s\n", devices, Since(started));
}

}  // namespace

int main(int argc, char** argv) {
  unsigned devices = 20000;
  double seconds = 60;
  std::string dir = ".";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--devices")) devices = static_cast<unsigned>(std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
    if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
  }
  const std::string path = dir + "/restart_catch_up_" + std::to_string(devices) + ".db";
  Prefill(path, devices);

  loophost::HostCounters counters;
  loophost::LocalClock clock;
  auto writer =
      std::make_unique<loophost::HistoryWriter>(loophost::OpenHistoryForWriting(path, "desk"), counters);
  struct Mark {
    Clock::time_point at;
    std::uint64_t added;
  };
  std::mutex marks_mutex;
  std::deque<Mark> marks;
  std::atomic<std::uint64_t> added{0};
  std::atomic<bool> feeding{true};
  double largest_lag = 0;
  std::uint64_t most_waiting = 0;
  // Each mark's entries are committed once `stored` reaches it.
  std::thread watch([&] {
    for (;;) {
      const std::uint64_t stored = counters.stored.load() + counters.entries_dropped.load();
      most_waiting = std::max(most_waiting, added.load() - std::min(added.load(), stored));
      {
        std::lock_guard<std::mutex> lock(marks_mutex);
        while (!marks.empty() && marks.front().added <= stored) {
          largest_lag = std::max(largest_lag, Since(marks.front().at));
          marks.pop_front();
        }
        if (!feeding && marks.empty()) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  const auto started = Clock::now();
  const int rounds = std::max(1, static_cast<int>(seconds / 5));
  constexpr unsigned kChunks = 500;  // a round's adds, 10 ms apart
  float values[7];
  for (int round = 0; round < rounds; ++round)
    for (unsigned chunk = 0; chunk < kChunks; ++chunk) {
      std::this_thread::sleep_until(started + std::chrono::milliseconds(5000 * round + 10 * chunk));
      for (unsigned data_id = 1 + chunk; data_id <= devices; data_id += kChunks) {
        const std::int64_t time = kRestart + 5 * round;
        for (unsigned k = 0; k < 7; ++k) values[k] = static_cast<float>(20 + 5 * k + (time + data_id) % 7);
        const std::string record = Record(data_id, values, time);
        writer->AddHistory(loophost::MakeLoopRecord(data_id, "zelk_loop_t_b",
                                                    reinterpret_cast<const unsigned char*>(record.data()), 39,
                                                    std::chrono::system_clock::now(), clock));
        ++added;
      }
      std::lock_guard<std::mutex> lock(marks_mutex);
      marks.push_back({Clock::now(), added.load()});
    }
  writer->Flush();
  feeding = false;
  watch.join();
  writer.reset();
  std::printf(
      "restart of %u devices 50 min into an hour (600 entries each in it), %d rounds of one entry each"
      " every 5 s:\n  %llu added, %llu lost to a full queue; largest lag %.3f s, at most %llu waiting;"
      " peak %.1f MiB\n",
      devices, rounds, static_cast<unsigned long long>(added.load()),
      static_cast<unsigned long long>(counters.entries_dropped.load()), largest_lag,
      static_cast<unsigned long long>(most_waiting), static_cast<double>(PeakKiB()) / 1024);
  return 0;
}
