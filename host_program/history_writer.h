#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "history_store.h"
#include "host_counters.h"

namespace loophost {

// Takes history entries, alarms and change reports from the device threads
// into a bounded queue and commits them, in the order given, on one writer
// thread: everything waiting goes into one transaction (group commit), at
// the latest `gather` after the first of them came, so a device never waits
// for the database and one sync serves many entries.
// While another connection holds the database locked, the writer keeps
// trying and entries keep gathering. A full queue refuses an entry: counted
// (entries_dropped) and told on standard error once. Committed entries are
// counted as stored only after their transaction commits. A kill loses what
// is still queued; destruction drains the queue first.
class HistoryWriter {
 public:
  struct Limits {
    std::size_t capacity = 100000;  // entries waiting (queued or being committed) at most
    std::chrono::milliseconds busy_wait{100};     // one attempt's wait for another's lock
    std::chrono::milliseconds drain_limit{5000};  // how long a stop keeps trying a locked database
    // How long the first entry waits for others to share its commit: one
    // wake-up and one sync serve them all.
    std::chrono::milliseconds gather{20};
  };

  HistoryWriter(std::shared_ptr<HistoryStore> store, HostCounters& counters)
      : HistoryWriter(std::move(store), counters, Limits()) {}
  HistoryWriter(std::shared_ptr<HistoryStore> store, HostCounters& counters, Limits limits);
  ~HistoryWriter();
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  void AddHistory(unsigned data_id, const std::string& model, const unsigned char* data,
                  unsigned length);
  void AddAlarm(AlarmEntry alarm);
  // Returns once every entry added before the call is committed or lost.
  void Flush();
  // Attempts that found the database locked by another connection.
  std::uint64_t BusyRetries() const;

 private:
  struct HistoryItem {
    unsigned data_id;
    std::string model;
    std::string record;
  };
  using Entry = std::variant<HistoryItem, AlarmEntry>;
  enum class Outcome { kCommitted, kBusy, kFailed };

  void Add(Entry entry);
  void Run();
  Outcome TryCommit(const std::vector<Entry>& batch, std::string& error);

  const std::shared_ptr<HistoryStore> store_;
  HostCounters& counters_;
  const Limits limits_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;     // the writer: entries queued, or stopping
  std::condition_variable settled_;  // Flush callers
  std::deque<Entry> queue_;
  std::uint64_t added_ = 0;    // entries accepted
  std::uint64_t settled_count_ = 0;  // of those, committed or lost
  std::uint64_t busy_retries_ = 0;
  unsigned flushing_ = 0;  // Flush callers waiting: no gathering
  bool stopping_ = false;
  bool told_full_ = false;
  std::thread writer_;
};

}  // namespace loophost
