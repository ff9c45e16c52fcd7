#include "host_program/history/summaries/summaries.h"

#include <chrono>
#include <cstring>

#include "host_program/history/summaries/value_columns.h"

namespace loophost {

StoredValues StoredValuesOf(const std::optional<std::array<float, kValueCount>>& values) {
  StoredValues stored;
  if (values)
    for (unsigned k = 0; k < kValueCount; ++k) stored[k] = StoredValue((*values)[k]);
  return stored;
}

std::int64_t SpanStart(std::int64_t seconds, std::int64_t span) {
  const std::int64_t rest = seconds % span;
  return seconds - (rest < 0 ? rest + span : rest);
}

namespace {

// Open spans up to this long are read from their raw rows as soon as a
// device is first seen; longer ones wait (OpenSpans).
constexpr std::int64_t kReadAtOnce = 60;

// `when` is all ones or all zeros.
double Select(std::int64_t when, double yes, double no) {
  std::uint64_t a, b;
  std::memcpy(&a, &yes, sizeof a);
  std::memcpy(&b, &no, sizeof b);
  const std::uint64_t mask = static_cast<std::uint64_t>(when);
  const std::uint64_t picked = (a & mask) | (b & ~mask);
  double result;
  std::memcpy(&result, &picked, sizeof result);
  return result;
}

}  // namespace

void SummaryBuilder::Add(std::int64_t record_seconds, const StoredValues& values) {
  ++rows_;
  for (unsigned k = 0; k < kValueCount; ++k) {
    if (!values[k]) continue;
    const double value = *values[k];
    InputSummary& input = inputs_[k];
    // Selects by masks, not branches: whether a value is a new extreme is a coin toss.
    const bool first = input.count == 0;
    const std::int64_t lower = -static_cast<std::int64_t>(first | (value < input.min));
    const std::int64_t higher = -static_cast<std::int64_t>(first | (value > input.max));
    input.min = Select(lower, value, input.min);
    input.min_seconds = (record_seconds & lower) | (input.min_seconds & ~lower);
    input.max = Select(higher, value, input.max);
    input.max_seconds = (record_seconds & higher) | (input.max_seconds & ~higher);
    input.total += value;
    ++input.count;
  }
}

std::vector<SummarySpan> BackfillSpans(unsigned data_id, std::int64_t hour, std::int64_t end) {
  std::vector<SummarySpan> spans;
  for (std::int64_t minute = hour; minute < hour + 3600 && minute < end; minute += 60)
    spans.push_back({data_id, 60, minute});
  if (hour + 3600 <= end) spans.push_back({data_id, 3600, hour});
  return spans;
}

void OpenSpans::Begin(StoredSpans& stored) {
  // What came before without a transaction is committed already.
  undo_.clear();
  ++transaction_;
  in_transaction_ = true;
  waiting_at_begin_ = waiting_.size();
  FoldWaiting(stored);
}

OpenSpans::Device& OpenSpans::Changing(std::unordered_map<unsigned, Device>::iterator found) {
  if (found->second.saved_in != transaction_) {
    undo_.emplace_back(found->first, found->second);
    found->second.saved_in = transaction_;
  }
  return found->second;
}

void OpenSpans::FoldWaiting(StoredSpans& stored) {
  // Beside the transaction's own entries, a share the writer hardly
  // notices; one device at least, so that a slow read still gets through.
  constexpr auto kBudget = std::chrono::milliseconds(4);
  const auto started = std::chrono::steady_clock::now();
  while (waiting_taken_ < waiting_.size() &&
         (waiting_taken_ == 0 || std::chrono::steady_clock::now() - started < kBudget)) {
    const auto found = devices_.find(waiting_[waiting_taken_++]);
    if (found == devices_.end()) continue;
    for (std::size_t i = 0; i < kSummarySpanCount; ++i) {
      // Closed meanwhile, and read whole then.
      if (!found->second.open[i] || !found->second.open[i]->waiting) continue;
      const SummarySpan span{found->first, kSummarySpans[i], found->second.open[i]->start};
      Changing(found).open[i] = Open{span.start, stored.ReadSpan(span)};
    }
  }
}

void OpenSpans::Add(unsigned data_id, std::int64_t record_seconds, const StoredValues& values,
                    StoredSpans& stored) {
  auto found = devices_.find(data_id);
  if (found == devices_.end()) {
    undo_.emplace_back(data_id, std::nullopt);
    Device device;
    device.saved_in = transaction_;
    device.latest = stored.LatestRecordSeconds(data_id);
    if (device.latest) {
      for (std::size_t i = 0; i < kSummarySpanCount; ++i) {
        const std::int64_t span = kSummarySpans[i];
        const std::int64_t start = SpanStart(*device.latest, span);
        device.open[i] = span <= kReadAtOnce ? Open{start, stored.ReadSpan({data_id, span, start})}
                                             : Open{start, SummaryBuilder(), true};
      }
      waiting_.push_back(data_id);
    }
    found = devices_.emplace(data_id, std::move(device)).first;
  }
  Device& device = Changing(found);
  for (std::size_t i = 0; i < kSummarySpanCount; ++i) {
    const std::int64_t span = kSummarySpans[i];
    const std::int64_t start = SpanStart(record_seconds, span);
    std::optional<Open>& open = device.open[i];
    if (open && open->start != start) {
      const SummarySpan closed{data_id, span, open->start};
      unwritten_.push_back({closed, open->waiting ? stored.ReadSpan(closed) : open->summary});
      open.reset();
    }
    if (!open) {
      // Only a span up to the latest one can hold raw rows already.
      const bool may_hold_rows = device.latest && start <= SpanStart(*device.latest, span);
      open = Open{start, may_hold_rows ? stored.ReadSpan({data_id, span, start}) : SummaryBuilder()};
    }
    if (!open->waiting) open->summary.Add(record_seconds, values);
  }
  if (!device.latest || record_seconds > *device.latest) device.latest = record_seconds;
  // Outside a transaction each entry is its own.
  if (!in_transaction_) WriteClosed(stored);
}

void OpenSpans::WriteClosed(StoredSpans& stored) {
  if (unwritten_.empty()) return;
  // Cleared first: a failed write leaves nothing to write twice.
  std::vector<ClosedSpan> spans;
  spans.swap(unwritten_);
  stored.WriteSpans(spans);
  spans.clear();
  if (unwritten_.empty()) unwritten_.swap(spans);  // keeps the capacity
}

void OpenSpans::Backfill(StoredSpans& stored, unsigned data_id, std::int64_t hour, std::int64_t end) {
  WriteClosed(stored);
  std::vector<ClosedSpan> spans;
  for (const SummarySpan& span : BackfillSpans(data_id, hour, end))
    spans.push_back({span, stored.ReadSpan(span)});
  stored.WriteSpans(spans);
}

void OpenSpans::Commit() {
  undo_.clear();
  in_transaction_ = false;
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(waiting_taken_));
  waiting_taken_ = 0;
}

void OpenSpans::Rollback() {
  for (auto& [data_id, before] : undo_) {
    if (before)
      devices_[data_id] = std::move(*before);
    else
      devices_.erase(data_id);
  }
  undo_.clear();
  unwritten_.clear();
  if (in_transaction_) waiting_.resize(waiting_at_begin_);
  waiting_taken_ = 0;
  ++transaction_;
  in_transaction_ = false;
}

}  // namespace loophost
