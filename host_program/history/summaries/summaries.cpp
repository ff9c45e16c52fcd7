#include "host_program/history/summaries/summaries.h"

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

void OpenSpans::Begin() {
  // What came before without a transaction is committed already.
  undo_.clear();
  ++transaction_;
  in_transaction_ = true;
}

void OpenSpans::Add(unsigned data_id, std::int64_t record_seconds, const StoredValues& values,
                    StoredSpans& stored) {
  auto found = devices_.find(data_id);
  if (found == devices_.end()) {
    undo_.emplace_back(data_id, std::nullopt);
    Device device;
    device.saved_in = transaction_;
    device.latest = stored.LatestRecordSeconds(data_id);
    if (device.latest)
      for (std::size_t i = 0; i < kSummarySpanCount; ++i) {
        const std::int64_t start = SpanStart(*device.latest, kSummarySpans[i]);
        device.open[i] = Open{start, stored.ReadSpan({data_id, kSummarySpans[i], start})};
      }
    found = devices_.emplace(data_id, std::move(device)).first;
  } else if (found->second.saved_in != transaction_) {
    undo_.emplace_back(data_id, found->second);
    found->second.saved_in = transaction_;
  }
  Device& device = found->second;
  for (std::size_t i = 0; i < kSummarySpanCount; ++i) {
    const std::int64_t span = kSummarySpans[i];
    const std::int64_t start = SpanStart(record_seconds, span);
    std::optional<Open>& open = device.open[i];
    if (open && open->start != start) {
      unwritten_.push_back({{data_id, span, open->start}, open->summary});
      open.reset();
    }
    if (!open) {
      // Only a span up to the latest one can hold raw rows already.
      const bool may_hold_rows = device.latest && start <= SpanStart(*device.latest, span);
      open = Open{start, may_hold_rows ? stored.ReadSpan({data_id, span, start}) : SummaryBuilder()};
    }
    open->summary.Add(record_seconds, values);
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
  ++transaction_;
  in_transaction_ = false;
}

}  // namespace loophost
