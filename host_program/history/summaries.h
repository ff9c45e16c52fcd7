#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "host_program/text/record_decoding.h"

namespace loophost {

// The spans the writer summarises, in seconds: minutes and hours, each
// starting at a multiple of its length since the epoch.
constexpr std::int64_t kSummarySpans[] = {60, 3600};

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

// Folds a span's raw rows (in storing order) into the summary of each input.
class SummaryBuilder {
 public:
  // A value column as both stores read it: nothing for NULL (not finite).
  void Add(std::int64_t record_seconds, const std::array<std::optional<double>, kValueCount>& values);
  bool Empty() const { return rows_ == 0; }
  const std::array<InputSummary, kValueCount>& Inputs() const { return inputs_; }

 private:
  std::int64_t rows_ = 0;
  std::array<InputSummary, kValueCount> inputs_{};
};

// The spans back-filling summarises for one hour of a device that has
// entries from `hour` to before `end` (the minute of its last entry then,
// which the store summarises as it does new ones): that hour's minutes
// and the hour itself when it ends by then.
struct SummarySpan;
std::vector<SummarySpan> BackfillSpans(unsigned data_id, std::int64_t hour, std::int64_t end);

// A span of one device to summarise again from its raw rows.
struct SummarySpan {
  unsigned data_id = 0;
  std::int64_t span = 0;
  std::int64_t start = 0;
};

// Knows, per device, the minute and hour its last entry fell in, so a
// store summarises a span once, when a device's entry falls past it.
// What it knows must match what is committed: a rolled back transaction
// makes it forget everything.
class SummaryTracker {
 public:
  // The spans an entry at `record_seconds` closes. For a device not seen
  // since opening (or forgetting), `last_stored` gives the record time of
  // its last stored entry, whose spans may still be open.
  std::vector<SummarySpan> Closed(unsigned data_id, std::int64_t record_seconds,
                                  const std::function<std::optional<std::int64_t>()>& last_stored);
  void Forget() { last_.clear(); }

 private:
  std::map<unsigned, std::int64_t> last_;  // the record time of each device's last entry
};

}  // namespace loophost
