// Rows per second into the history store from one host with 1,000 devices:
// one writer thread, group commit, as loophost runs it. Each round adds one
// 39-byte record per device at once (as a pass cadence does, only without
// the 5 s between), ROUNDS rounds in all (default 100: the queue's 100,000
// entries); the figure is the rows committed over the time from the first
// entry to the last commit. Into a throwaway PostgreSQL server (initdb in a
// temporary directory, Unix socket only, fsync on) and, for comparison, an
// SQLite file beside it. Then an outage: the server stopped, ROUNDS / 5
// rounds added meanwhile, the server started again: what waited, what was
// written after the reconnect and in what time, what was lost. Prints the
// figures; not a test. Usage:
//   postgres_rows [--rounds N] [--devices N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host_program/history/history_writer.h"
#include "host_program/history/open/open_history.h"
#include "known_history.h"
#include "scratch_directory.h"
#include "throwaway_postgres.h"
#include "received_record.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  std::uint64_t stored = 0;
  std::uint64_t lost = 0;
  double seconds = 0;
};

// One record per device, as a pass of every device hands them over.
class Rounds {
 public:
  explicit Rounds(unsigned devices) {
    const float values[7] = {20.5f, 25.5f, 30.5f, 35.5f, 40.5f, 45.5f, 50.5f};
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    for (unsigned device = 0; device < devices; ++device)
      records_.push_back(LoopRecordBytes(1001 + device, values, now));
  }
  void Add(loophost::HistoryWriter& writer, unsigned rounds) const {
    for (unsigned round = 0; round < rounds; ++round)
      for (unsigned device = 0; device < records_.size(); ++device)
        writer.AddHistory(ReceivedRecord(1001 + device, "zelk_loop_t_b", records_[device].data(),
                          static_cast<unsigned>(records_[device].size())));
  }

 private:
  std::vector<std::vector<unsigned char>> records_;
};

Figures Measure(const std::string& location, unsigned devices, unsigned rounds) {
  loophost::HostCounters counters;
  const auto writer = std::make_unique<loophost::HistoryWriter>(
      loophost::OpenHistoryForWriting(location, "bench-host"), counters);
  const Rounds passes(devices);
  const auto start = Clock::now();
  passes.Add(*writer, rounds);
  writer->Flush();
  Figures figures;
  figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  figures.stored = counters.stored;
  figures.lost = counters.entries_dropped + counters.store_errors;
  return figures;
}

void MeasureOutage(ThrowawayPostgres& server, unsigned devices, unsigned rounds) {
  loophost::HostCounters counters;
  const auto writer = std::make_unique<loophost::HistoryWriter>(
      loophost::OpenHistoryForWriting(server.Uri("history"), "outage-host"), counters);
  const Rounds passes(devices);
  server.Stop();
  const auto stopped = Clock::now();
  passes.Add(*writer, rounds);
  while (writer->Outages().attempts == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  server.Start();
  const auto started = Clock::now();
  writer->Flush();
  const double drain = std::chrono::duration<double>(Clock::now() - started).count();
  const loophost::HistoryWriter::OutageCounts outage = writer->Outages();
  std::printf("outage: server down %.2f s; queued %zu, written after the reconnect %llu in %.3f s,"
              " lost %llu (failed attempts %llu)\n",
              std::chrono::duration<double>(started - stopped).count(), outage.longest_wait,
              static_cast<unsigned long long>(outage.written_after), drain,
              static_cast<unsigned long long>(counters.entries_dropped + counters.store_errors),
              static_cast<unsigned long long>(outage.attempts));
}

void Print(const char* store, const Figures& figures) {
  std::printf("%-10s rows %llu in %.3f s: %.0f rows/s, lost %llu\n", store,
              static_cast<unsigned long long>(figures.stored), figures.seconds,
              static_cast<double>(figures.stored) / figures.seconds,
              static_cast<unsigned long long>(figures.lost));
}

}  // namespace

int main(int argc, char** argv) {
  unsigned rounds = 100;
  unsigned devices = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--devices") == 0) devices = static_cast<unsigned>(std::atoi(argv[i + 1]));
  }
  if (!ThrowawayPostgres::BinDirectory()) {
    std::fprintf(stderr, "postgres_rows: %s\n", ThrowawayPostgres::kMissing);
    return 1;
  }
  std::printf("one host, %u devices, %u rounds (%u entries), group commit\n", devices, rounds,
              devices * rounds);
  ThrowawayPostgres server;
  server.CreateDatabase("history");
  const Figures postgres = Measure(server.Uri("history"), devices, rounds);
  Print("postgresql", postgres);
  const ScratchDirectory dir;
  Print("sqlite", Measure(dir.File("history.db"), devices, rounds));
  MeasureOutage(server, devices, rounds / 5 > 0 ? rounds / 5 : 1);
  return postgres.lost == 0 && postgres.stored == std::uint64_t{devices} * rounds ? 0 : 1;
}
