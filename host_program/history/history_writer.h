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

#include "host_program/health/host_counters.h"
#include "host_program/history/history_store.h"
#include "host_program/log/backoff.h"
#include "host_program/log/told_once.h"

namespace loophost {

// Takes history entries, alarms and change reports from the device threads
// into a bounded queue and commits them, in the order given, on one writer
// thread: everything waiting goes into one transaction (group commit), at
// the latest `gather` after the first of them came, so a device never waits
// for the database and one sync serves many entries.
// While another connection holds the database locked, the writer keeps
// trying and entries keep gathering. While the database server is out of
// reach (or restarts), entries wait in the queue too and the writer connects
// again, pausing 100 ms after the first failed attempt, twice as long after
// each further one, 5 s at most; once through, what waited is written, in
// order. The loss of the server and its return are told on standard error.
// A full queue refuses an entry: counted
// (entries_dropped) and told on standard error once. Committed entries are
// counted as stored only after their transaction commits. A kill loses what
// is still queued; destruction drains the queue first, for drain_limit at
// most: then a call still waiting in the store is cut (HistorySink::
// Interrupt) and what is left is lost, counted (store_errors) and told.
// An entry whose text no store takes (not UTF-8, a NUL) is refused when it
// is added; an entry the database refuses (a constraint, a value out of
// range) is left out and the rest of its transaction written again: each
// is lost alone, counted (store_errors) and told.
// Between commits, in small transactions of their own: the summaries of
// entries from before them (a migrated database) are made, an hour of a
// device at a time; then, with `keep_raw`, history entries stored longer
// ago are deleted, a small batch at a time, the oldest first, and with
// `keep_summaries` summaries of spans that ended longer ago, the same
// (minute summaries with `keep_minute_summaries`, where given); each such
// transaction after a pause as long as the last one took. This runs at the
// start and then every `delete_every`, whether entries arrive or not.
// A commit that fails for a full disk keeps its entries waiting, as for a
// lost server (the queue's capacity bounds them; further ones are dropped
// and counted): with keep_raw the store lets go of its reserve, and
// retention runs at once, before each attempt again, until the entries are
// written and the reserve is kept again. The full disk is told once when it starts and
// once when it ends, with the entries lost to the full queue meanwhile.
class HistoryWriter {
 public:
  struct Limits {
    std::size_t capacity = 100000;                // entries waiting (queued or being committed) at most
    std::chrono::milliseconds busy_wait{100};     // one attempt's wait for another's lock
    std::chrono::milliseconds drain_limit{5000};  // how long a stop keeps trying a locked database
    // How long the first entry waits for others to share its commit: one
    // wake-up and one sync serve them all.
    std::chrono::milliseconds gather{20};
    std::chrono::milliseconds reconnect_first = Backoff::kFirst;  // the pause after a first failed connection
    std::chrono::milliseconds reconnect_longest = Backoff::kLongest;  // the longest pause between attempts
    std::optional<std::chrono::seconds> keep_raw;                     // none: history entries are kept
    std::optional<std::chrono::seconds> keep_summaries;               // none: summaries are kept
    std::optional<std::chrono::seconds> keep_minute_summaries;        // none: as keep_summaries
    std::uint32_t delete_batch = 1000;      // entries one deleting transaction takes at most
    std::chrono::seconds delete_every{60};  // how soon to look again once nothing was old
  };
  // What an outage of the database server cost.
  struct OutageCounts {
    std::uint64_t outages = 0;        // times the server was lost
    std::uint64_t attempts = 0;       // attempts that found it out of reach
    std::uint64_t written_after = 0;  // entries that waited and were written once it was back
    std::size_t longest_wait = 0;     // the most entries waiting during an outage
  };

  HistoryWriter(std::shared_ptr<HistorySink> store, HostCounters& counters)
      : HistoryWriter(std::move(store), counters, Limits()) {}
  HistoryWriter(std::shared_ptr<HistorySink> store, HostCounters& counters, Limits limits);
  ~HistoryWriter();
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  void AddHistory(const LoopRecord& record);
  void AddAlarm(AlarmEntry alarm);
  // A device's input point, in the queue like any entry.
  void AddPoint(PointEntry point);
  // Returns once every entry added before the call is committed or lost.
  void Flush();
  // Attempts that found the database locked by another connection.
  std::uint64_t BusyRetries() const;
  OutageCounts Outages() const;

 private:
  using Entry = std::variant<LoopRecord, AlarmEntry, PointEntry>;
  enum class Outcome { kCommitted, kBusy, kUnavailable, kRefused, kFull, kFailed };

  // Counts and tells an entry no store takes (a field named), true then.
  bool Unstorable(unsigned data_id, const std::optional<std::string>& field);
  void Add(Entry entry);
  void Run();
  // `refused`: with kRefused, the entry of the batch the database refused.
  Outcome TryCommit(const std::vector<Entry>& batch, std::string& error, std::size_t& refused);
  bool Maintains() const;  // back-fill left, or retention set
  bool MaintenanceDue() const;
  // A commit or retention failed for a full disk: told once, and with
  // keep_raw the store's reserve let go of (true the first time).
  bool DiskFull(const std::string& error);
  // Entries written again after a full disk: `written` of them that waited.
  void RoomAgain(std::size_t written);
  // One hour back-filled, or else one batch of entries past keep_raw and
  // one of summaries past their keeping deleted; sets when to look again.
  void Maintain();
  // How long to pause after an attempt that failed this way, counting it.
  std::chrono::milliseconds PauseAfter(Outcome outcome, std::chrono::steady_clock::duration took,
                                       const std::string& error, std::size_t waiting);

  const std::shared_ptr<HistorySink> store_;
  HostCounters& counters_;
  const Limits limits_;

  mutable std::mutex mutex_;  // guards the queue and the counts and flags below, not the writer thread's own
  std::condition_variable wake_;      // the writer: entries queued, or stopping
  std::condition_variable settled_;   // Flush callers
  std::condition_variable finished_;  // the destructor: the writer ran out
  std::deque<Entry> queue_;
  std::uint64_t added_ = 0;          // entries accepted
  std::uint64_t settled_count_ = 0;  // of those, committed or lost
  std::uint64_t busy_retries_ = 0;
  OutageCounts outage_counts_;
  ToldOnce told_outage_;  // the server lost, until it is reached again
  Backoff reconnect_;
  unsigned flushing_ = 0;  // Flush callers waiting: no gathering
  bool stopping_ = false;
  std::optional<std::chrono::steady_clock::time_point> drain_deadline_;  // set by the stop
  bool finished_running_ = false;
  ToldOnce told_full_;
  ToldOnce told_unstorable_;
  std::chrono::steady_clock::time_point next_delete_{};  // the writer thread's
  bool delete_more_ = false;                             // more to back-fill or delete, at next_delete_
  bool backfill_left_ = true;                            // until the store says none is left
  bool disk_full_ = false;                               // the writer thread's: since a commit failed full
  std::uint64_t dropped_before_full_ = 0;                // entries_dropped when it did
  ToldOnce told_disk_full_;
  std::thread writer_;
};

}  // namespace loophost
