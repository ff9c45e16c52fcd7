#include "host_program/history/summaries.h"

namespace loophost {

std::int64_t SpanStart(std::int64_t seconds, std::int64_t span) {
  const std::int64_t rest = seconds % span;
  return seconds - (rest < 0 ? rest + span : rest);
}
void SummaryBuilder::Add(std::int64_t record_seconds,
                         const std::array<std::optional<double>, kValueCount>& values) {
  ++rows_;
  for (unsigned k = 0; k < kValueCount; ++k) {
    if (!values[k]) continue;
    const double value = *values[k];
    InputSummary& input = inputs_[k];
    if (input.count == 0 || value < input.min) {
      input.min = value;
      input.min_seconds = record_seconds;
    }
    if (input.count == 0 || value > input.max) {
      input.max = value;
      input.max_seconds = record_seconds;
    }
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

std::vector<SummarySpan> SummaryTracker::Closed(
    unsigned data_id, std::int64_t record_seconds,
    const std::function<std::optional<std::int64_t>()>& last_stored) {
  const auto found = last_.find(data_id);
  const std::optional<std::int64_t> last =
      found != last_.end() ? std::optional<std::int64_t>(found->second) : last_stored();
  last_[data_id] = record_seconds;
  std::vector<SummarySpan> closed;
  if (!last) return closed;
  for (const std::int64_t span : kSummarySpans) {
    const std::int64_t start = SpanStart(*last, span);
    // Any change of span counts, also to an earlier one. After 3590, an entry at 3605 closes
    // minute 3540 and hour 0.
    if (SpanStart(record_seconds, span) != start) closed.push_back({data_id, span, start});
  }
  return closed;
}

}  // namespace loophost
