#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "host_program/health/host_counters.h"

namespace loophost {

// The loop device's pass interval: the status file is rewritten as often.
constexpr std::chrono::seconds kStatusInterval(5);

// The counters in the Prometheus text exposition format: the build's
// version, the host's totals, then per device (labels data_id and model) its
// reads, failed reads by cause, retries, skipped datagrams, rounds, the time
// of the last good round (also by data_id alone), the failed passes since it,
// a histogram of pass durations, and each input's last value (labels
// data_id, input, and the name and unit the device gave it).
std::string StatusText(const HostCounters& counters);

// Rewrites the status file (through ReplaceFile) every interval on a thread of its own, and once
// more when it goes (after the devices: the last file matches the summary).
// A failed write is told on standard error, once until a write succeeds;
// each written file is counted (status_writes).
class StatusFileWriter {
 public:
  StatusFileWriter(std::string path, HostCounters& counters,
                   std::chrono::milliseconds interval = kStatusInterval);
  ~StatusFileWriter();
  StatusFileWriter(const StatusFileWriter&) = delete;
  StatusFileWriter& operator=(const StatusFileWriter&) = delete;

 private:
  void Run();
  void WriteNow();

  const std::string path_;
  HostCounters& counters_;  // reads them, counts its writes
  const std::chrono::milliseconds interval_;
  bool failing_ = false;  // the writing thread's, then the destructor's
  std::mutex mutex_;      // guards stop_, for the thread's timed wait
  std::condition_variable wakeup_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace loophost
