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

// The counters in the Prometheus text exposition format: the host's totals,
// then per device (labels data_id and model) its reads, failed reads by
// cause, retries, skipped datagrams, rounds, the time of the last good round,
// the failed passes since it and a histogram of pass durations.
std::string StatusText(const HostCounters& counters);

// Writes text to a new file beside path and renames it over path, so a
// reader sees the old file or the new one, never a part. Throws
// std::runtime_error naming the file.
void ReplaceFile(const std::string& path, const std::string& text);

// Rewrites the status file every interval on a thread of its own, and once
// more when it goes (after the devices: the last file matches the summary).
// A failed write is told on standard error, once until a write succeeds.
class StatusFileWriter {
 public:
  StatusFileWriter(std::string path, const HostCounters& counters,
                   std::chrono::milliseconds interval = kStatusInterval);
  ~StatusFileWriter();
  StatusFileWriter(const StatusFileWriter&) = delete;
  StatusFileWriter& operator=(const StatusFileWriter&) = delete;

 private:
  void Run();
  void WriteNow();

  const std::string path_;
  const HostCounters& counters_;
  const std::chrono::milliseconds interval_;
  bool failing_ = false;  // the writing thread's, then the destructor's
  std::mutex mutex_;
  std::condition_variable wakeup_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace loophost
