#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host_program/record/record_decoding.h"

namespace loophost {

// The spans the writer summarises, in seconds: minutes and hours, each
// starting at a multiple of its length since the epoch.
constexpr std::int64_t kSummarySpans[] = {60, 3600};
constexpr std::size_t kSummarySpanCount = sizeof kSummarySpans / sizeof kSummarySpans[0];

// The value columns of one entry as both stores keep them: nothing for
// NULL (not finite).
using StoredValues = std::array<std::optional<double>, kValueCount>;

// The value columns of a record's values (all NULL for bytes that are no record).
StoredValues StoredValuesOf(const std::optional<std::array<float, kValueCount>>& values);

// The start of the span of length `span` that holds `seconds`.
std::int64_t SpanStart(std::int64_t seconds, std::int64_t span);

// One input's values within a span, from the finite ones.
struct InputSummary {
  std::int64_t count = 0;
  double min = 0;
  double max = 0;
  double total = 0;
  std::int64_t min_seconds = 0;  // the first record (in storing order) with the min
  std::int64_t max_seconds = 0;
  double Mean() const { return total / static_cast<double>(count); }
};

// A stored summary: one device's inputs over one span.
struct SpanSummary {
  std::int64_t span = 0;
  std::int64_t start = 0;  // seconds since the epoch, a multiple of span
  std::array<InputSummary, kValueCount> inputs{};
};

// Folds a span's entries (in storing order) into the summary of each input.
class SummaryBuilder {
 public:
  void Add(std::int64_t record_seconds, const StoredValues& values);
  bool Empty() const { return rows_ == 0; }
  const std::array<InputSummary, kValueCount>& Inputs() const { return inputs_; }

 private:
  std::int64_t rows_ = 0;
  std::array<InputSummary, kValueCount> inputs_{};
};

// A span of one device.
struct SummarySpan {
  unsigned data_id = 0;
  std::int64_t span = 0;
  std::int64_t start = 0;
};

// The spans back-filling summarises for one hour of a device that has
// entries from `hour` to before `end` (the minute of its last entry then,
// which the store summarises as it does new ones): that hour's minutes
// and the hour itself when it ends by then.
std::vector<SummarySpan> BackfillSpans(unsigned data_id, std::int64_t hour, std::int64_t end);

struct ClosedSpan {
  SummarySpan span;
  SummaryBuilder summary;
};

// What a store holds of a device, for the spans its committed raw rows may
// be in, and where a closed span's summary goes.
class StoredSpans {
 public:
  // The latest record time of the device's stored entries.
  virtual std::optional<std::int64_t> LatestRecordSeconds(unsigned data_id) = 0;
  // The span's raw rows folded in storing order.
  virtual SummaryBuilder ReadSpan(const SummarySpan& span) = 0;
  // Each span's row replaced whole, in order; one without entries loses it.
  virtual void WriteSpans(const std::vector<ClosedSpan>& spans) = 0;

 protected:
  ~StoredSpans() = default;
};

// The open minute and hour of each device, folded in memory as its
// entries are added, so a span is summarised without reading its raw
// rows again; a span closes when an entry falls past it. A device first
// seen since opening has its open minute read from the raw rows at once
// (a dozen rows) and its open hour (up to 720) later: at the start of a
// later transaction, a few devices' hours at a time, so that a restart of
// thousands of devices late in an hour does not hold their first commit
// up. An hour that closes while still waiting is read whole then. A span
// its entries come back to (a clock set back) is read at once. What it
// holds matches what is committed: a rolled back transaction undoes what
// it changed.
// Both stores write a closed span at the same moment: the spans a
// transaction closes at its commit (WriteClosed, then the database's
// commit, then Commit), none of them after a rollback; outside a
// transaction at once; and before anything reads or changes the
// summaries (WriteClosed).
class OpenSpans {
 public:
  // Also folds, for a few milliseconds at most, hours waiting since
  // opening from their committed raw rows.
  void Begin(StoredSpans& stored);
  // Folds an entry, before it is stored.
  void Add(unsigned data_id, std::int64_t record_seconds, const StoredValues& values, StoredSpans& stored);
  // Writes the spans closed and not written yet.
  void WriteClosed(StoredSpans& stored);
  // Summarises one hour of a device's entries from before the summaries
  // (BackfillSpans) from its raw rows, after the spans closed so far.
  void Backfill(StoredSpans& stored, unsigned data_id, std::int64_t hour, std::int64_t end);
  // Once the database committed.
  void Commit();
  void Rollback();

 private:
  struct Open {
    std::int64_t start = 0;
    SummaryBuilder summary;
    bool waiting = false;  // not folded yet: the raw rows hold all of it
  };
  struct Device {
    std::array<std::optional<Open>, kSummarySpanCount> open;
    std::optional<std::int64_t> latest;  // the latest record time among its entries
    std::uint64_t saved_in = 0;          // the transaction whose undo holds it
  };

  // The device, its state before this transaction kept for a rollback.
  Device& Changing(std::unordered_map<unsigned, Device>::iterator found);
  void FoldWaiting(StoredSpans& stored);

  std::unordered_map<unsigned, Device> devices_;
  // Each device as it was before the transaction changed it; none: unknown then.
  std::vector<std::pair<unsigned, std::optional<Device>>> undo_;
  std::uint64_t transaction_ = 1;
  bool in_transaction_ = false;
  std::vector<ClosedSpan> unwritten_;  // closed in this transaction
  // Devices whose open hour waits, in the order seen; the first
  // `waiting_taken_` folded in this transaction, the rest from
  // `waiting_at_begin_` on added in it.
  std::deque<unsigned> waiting_;
  std::size_t waiting_taken_ = 0;
  std::size_t waiting_at_begin_ = 0;
};

}  // namespace loophost
