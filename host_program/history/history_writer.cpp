#include "host_program/history/history_writer.h"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <limits>

#include "host_program/log/host_message.h"

namespace loophost {
namespace {

// After an attempt that found the database locked at once.
constexpr std::chrono::milliseconds kBusyPause(10);

}  // namespace

HistoryWriter::HistoryWriter(std::shared_ptr<HistorySink> store, HostCounters& counters, Limits limits)
    : store_(std::move(store)),
      counters_(counters),
      limits_(limits),
      reconnect_(limits_.reconnect_first, limits_.reconnect_longest) {
  writer_ = std::thread(&HistoryWriter::Run, this);
}

HistoryWriter::~HistoryWriter() {
  // The flag and the deadline are set under the mutex, so Run sees both or neither.
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  drain_deadline_ = std::chrono::steady_clock::now() + limits_.drain_limit;
  wake_.notify_one();
  // A call into the store may outlast the deadline (a server that holds a
  // lock or stopped answering): it is cut then, and what waits is lost.
  const bool finished = finished_.wait_until(lock, *drain_deadline_, [this] { return finished_running_; });
  // Run needs the mutex to finish, so it must be free before the join.
  lock.unlock();
  if (!finished) store_->Interrupt();
  writer_.join();
}

void HistoryWriter::AddHistory(const LoopRecord& record) {
  if (Unstorable(record.data_id, UnstorableText(record.model, nullptr))) return;
  Add(record);
}

void HistoryWriter::AddAlarm(AlarmEntry alarm) {
  if (Unstorable(alarm.data_id, UnstorableText(alarm.model, &alarm))) return;
  Add(std::move(alarm));
}

void HistoryWriter::AddPoint(PointEntry point) {
  if (Unstorable(point.data_id, UnstorableText(point))) return;
  Add(std::move(point));
}

bool HistoryWriter::Unstorable(unsigned data_id, const std::optional<std::string>& field) {
  if (!field) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counters_.store_errors;
  }
  told_unstorable_.Complain(
      Priority::kError,
      "an entry of data id %u is not stored: its %s is not UTF-8 text or holds "
      "a NUL; it is lost and counted as a store error (further ones are counted, not told)",
      data_id, field->c_str());
  return true;
}

void HistoryWriter::Add(Entry entry) {
  bool full = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (added_ - settled_count_ >= limits_.capacity) {
      ++counters_.entries_dropped;
      full = true;
    } else {
      const bool was_empty = queue_.empty();
      queue_.push_back(std::move(entry));
      ++added_;
      if (was_empty) wake_.notify_one();
    }
  }
  if (full)
    told_full_.Complain(Priority::kError,
                        "the history queue is full (%zu entries waiting for the database): "
                        "further entries are lost and counted",
                        limits_.capacity);
}

void HistoryWriter::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The target is fixed here, so entries added during the wait do not prolong it.
  const std::uint64_t target = added_;
  ++flushing_;
  wake_.notify_one();
  settled_.wait(lock, [&] { return settled_count_ >= target; });
  --flushing_;
}

std::uint64_t HistoryWriter::BusyRetries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return busy_retries_;
}

HistoryWriter::OutageCounts HistoryWriter::Outages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outage_counts_;
}

std::chrono::milliseconds HistoryWriter::PauseAfter(Outcome outcome, std::chrono::steady_clock::duration took,
                                                    const std::string& error, std::size_t waiting) {
  if (outcome == Outcome::kBusy) {
    ++busy_retries_;
    return took < kBusyPause ? kBusyPause : std::chrono::milliseconds(0);
  }
  ++outage_counts_.attempts;
  outage_counts_.longest_wait = std::max(outage_counts_.longest_wait, waiting);
  if (told_outage_.Complain(Priority::kWarning,
                            "%s; entries wait in the queue (%zu at most) until the database is reached again",
                            error.c_str(), limits_.capacity))
    ++outage_counts_.outages;
  return reconnect_.Next();
}

void HistoryWriter::Run() {
  std::vector<Entry> batch;
  std::unique_lock<std::mutex> lock(mutex_);
  const auto drained = [&] {
    return drain_deadline_ && std::chrono::steady_clock::now() >= *drain_deadline_;
  };
  const auto idle = [&] { return !stopping_ && queue_.empty() && batch.empty(); };
  // A stop does not wait out a long pause: it keeps trying until its deadline.
  const auto pause_before_retry = [&](std::chrono::steady_clock::duration pause) {
    if (drain_deadline_) pause = std::min(pause, *drain_deadline_ - std::chrono::steady_clock::now());
    const bool was_stopping = stopping_;
    if (pause > pause.zero()) wake_.wait_for(lock, pause, [&] { return stopping_ != was_stopping; });
  };
  for (;;) {
    // Retention and back-fill keep their own clock, entries or none.
    if (idle() && !MaintenanceDue()) {
      if (Maintains())
        wake_.wait_until(lock, next_delete_, [&] { return !idle(); });
      else
        wake_.wait(lock, [&] { return !idle(); });
      continue;
    }
    // On a full disk the entries wait, and retention makes room for them.
    if ((batch.empty() || disk_full_) && !stopping_ && MaintenanceDue()) {
      lock.unlock();
      Maintain();
      lock.lock();
      if (queue_.empty() && batch.empty() && !stopping_) continue;
    }
    if (batch.empty()) wake_.wait_for(lock, limits_.gather, [this] { return stopping_ || flushing_ > 0; });
    // Whatever waits joins the batch, also while a locked database holds it back.
    std::move(queue_.begin(), queue_.end(), std::back_inserter(batch));
    queue_.clear();
    if (batch.empty()) break;  // stopping, and nothing left
    lock.unlock();

    std::string error;
    std::size_t refused = 0;
    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome = TryCommit(batch, error, refused);
    if (outcome == Outcome::kRefused) {
      // Only that entry is lost: the others are tried again at once.
      batch.erase(batch.begin() + static_cast<std::ptrdiff_t>(refused));
      ++counters_.store_errors;
      Tell(Priority::kError,
           "%s; that entry is lost and counted as a store error, the %zu "
           "others are written",
           error.c_str(), batch.size());
      lock.lock();
      ++settled_count_;
      settled_.notify_all();
      continue;
    }
    lock.lock();
    if (outcome == Outcome::kCommitted) {
      // Entries stored are the history's and the alarms': points only label them.
      counters_.stored +=
          static_cast<std::uint64_t>(std::count_if(batch.begin(), batch.end(), [](const Entry& entry) {
            return !std::holds_alternative<PointEntry>(entry);
          }));
      if (told_outage_.Release(Priority::kInfo,
                               "history database reached again: %zu entries that waited written",
                               batch.size())) {
        outage_counts_.written_after += batch.size();
        reconnect_.Reset();
      }
      if (disk_full_) {
        lock.unlock();
        RoomAgain(batch.size());
        lock.lock();
      }
    } else if (outcome == Outcome::kFull && !drained()) {
      lock.unlock();
      DiskFull(error);
      lock.lock();
      // Retention at once, then the entries again; paused as after a lost server.
      next_delete_ = std::chrono::steady_clock::now();
      pause_before_retry(reconnect_.Next());
      continue;
    } else if ((outcome == Outcome::kBusy || outcome == Outcome::kUnavailable) && !drained()) {
      pause_before_retry(PauseAfter(outcome, std::chrono::steady_clock::now() - started, error,
                                    batch.size() + queue_.size()));
      continue;
    } else {
      counters_.store_errors += batch.size();
      Tell(Priority::kError, "%s; %zu entries lost", error.c_str(), batch.size());
    }
    settled_count_ += batch.size();
    batch.clear();
    settled_.notify_all();
  }
  finished_running_ = true;
  finished_.notify_all();
}

bool HistoryWriter::Maintains() const {
  return backfill_left_ || limits_.keep_raw || limits_.keep_summaries || limits_.keep_minute_summaries;
}

bool HistoryWriter::MaintenanceDue() const {
  return Maintains() && std::chrono::steady_clock::now() >= next_delete_;
}

bool HistoryWriter::DiskFull(const std::string& error) {
  const bool first = !disk_full_;
  if (first) {
    disk_full_ = true;
    dropped_before_full_ = counters_.entries_dropped;
    // Without retention the reserve would only put off the full disk and
    // tell it twice: kept for the deleting it is there for.
    if (limits_.keep_raw) store_->ReleaseReserve();
  }
  // Summaries alone free little: the raw entries grow on.
  if (limits_.keep_raw)
    told_disk_full_.Complain(Priority::kError,
                             "%s; entries wait in the queue (%zu at most) while those past "
                             "history_keep_raw are deleted to make room",
                             error.c_str(), limits_.capacity);
  else
    told_disk_full_.Complain(Priority::kError,
                             "%s; entries wait in the queue (%zu at most), then are lost and counted: "
                             "without history_keep_raw, room must be made on that disk",
                             error.c_str(), limits_.capacity);
  return first;
}

void HistoryWriter::RoomAgain(std::size_t written) {
  disk_full_ = false;
  reconnect_.Reset();
  store_->KeepReserve();
  told_disk_full_.Release(Priority::kInfo,
                          "history database has room again: %zu entries that waited written, %llu lost "
                          "to the full queue meanwhile",
                          written,
                          static_cast<unsigned long long>(counters_.entries_dropped - dropped_before_full_));
}

void HistoryWriter::Maintain() {
  const std::int64_t now = std::time(nullptr);
  const auto started = std::chrono::steady_clock::now();
  delete_more_ = false;
  try {
    store_->Begin(static_cast<int>(limits_.busy_wait.count()));
    // No entry goes before its summaries are made.
    if (backfill_left_) backfill_left_ = store_->BackfillSummaries();
    std::uint64_t deleted = 0;
    SummaryDeletion summaries;
    if (!backfill_left_ && limits_.keep_raw)
      deleted = store_->DeleteHistoryBefore(now - limits_.keep_raw->count(), limits_.delete_batch);
    if (!backfill_left_ && (limits_.keep_summaries || limits_.keep_minute_summaries)) {
      // Kept for good: a cutoff no span ended by.
      const auto cutoff = [&](const std::optional<std::chrono::seconds>& keep) {
        return keep ? now - keep->count() : std::numeric_limits<std::int64_t>::min();
      };
      const SummaryCutoffs cutoffs{
          cutoff(limits_.keep_minute_summaries ? limits_.keep_minute_summaries : limits_.keep_summaries),
          cutoff(limits_.keep_summaries)};
      summaries = store_->DeleteSummariesBefore(cutoffs, limits_.delete_batch);
    }
    store_->Commit();
    counters_.history_deleted += deleted;
    counters_.summaries_deleted += summaries.deleted;
    // A reserve let go of on a disk too full to keep it again is kept once room is back.
    if (!disk_full_) store_->KeepReserve();
    delete_more_ = backfill_left_ || deleted >= limits_.delete_batch || summaries.more;
  } catch (const StoreError& failure) {
    store_->Rollback();
    // Busy or out of reach: the entries' own commits tell that; tried again later.
    // With the reserve just let go of, retention tries again at once.
    if (failure.Full())
      delete_more_ = DiskFull(failure.what());
    else if (!failure.Busy() && !failure.Unavailable())
      Tell(Priority::kError, "summarising or deleting old history entries: %s; tried again in %lld s",
           failure.what(), static_cast<long long>(limits_.delete_every.count()));
  }
  // While more is left, a pause as long as the batch took: a backlog takes
  // at most half the writer's time and the disk's, beside the devices.
  const auto finished = std::chrono::steady_clock::now();
  next_delete_ = finished + (delete_more_ ? finished - started : limits_.delete_every);
}

HistoryWriter::Outcome HistoryWriter::TryCommit(const std::vector<Entry>& batch, std::string& error,
                                                std::size_t& refused) {
  std::optional<std::size_t> adding;  // the entry being handed to the store
  try {
    store_->Begin(static_cast<int>(limits_.busy_wait.count()));
    for (std::size_t i = 0; i < batch.size(); ++i) {
      adding = i;
      const Entry& entry = batch[i];
      if (const auto* record = std::get_if<LoopRecord>(&entry))
        store_->AddHistory(*record);
      else if (const auto* alarm = std::get_if<AlarmEntry>(&entry))
        store_->AddAlarm(*alarm);
      else
        store_->PutPoint(std::get<PointEntry>(entry));
    }
    adding.reset();
    store_->Commit();
    return Outcome::kCommitted;
  } catch (const StoreError& failure) {
    store_->Rollback();
    error = failure.what();
    if (failure.Busy()) return Outcome::kBusy;
    const std::optional<std::size_t> entry = failure.Entry() ? failure.Entry() : adding;
    if (failure.Refused() && entry && *entry < batch.size()) {
      refused = *entry;
      return Outcome::kRefused;
    }
    if (failure.Full()) return Outcome::kFull;
    return failure.Unavailable() ? Outcome::kUnavailable : Outcome::kFailed;
  }
}

}  // namespace loophost
