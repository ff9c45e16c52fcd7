#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "host_program/history/summaries/summaries.h"

namespace loophost {

// Up to when (seconds since the epoch) spans that ended go, by span
// length: the minutes may be kept for less time than the hours.
struct SummaryCutoffs {
  std::int64_t minutes = 0;
  std::int64_t hours = 0;
  std::int64_t Of(std::int64_t span) const { return span == kSummarySpans[0] ? minutes : hours; }
};

// One batch of summaries deleted past their keeping.
struct SummaryDeletion {
  std::uint64_t deleted = 0;
  bool more = false;  // the walk through the devices is not through yet
};

// A device's summaries of one span length, and the start of its oldest.
struct SummaryGroup {
  unsigned data_id = 0;
  std::int64_t span = 0;
  std::int64_t oldest = 0;
};

// Walks a host's summaries a device and span length at a time, each group
// from its oldest row, so a batch seeks the index instead of scanning every
// row; goes on where the last batch stopped, and from the start again once
// through.
class SummaryRetention {
 public:
  // The first group after `after` (none: the first of all), if any.
  using NextGroup = std::function<std::optional<SummaryGroup>(
      const std::optional<std::pair<unsigned, std::int64_t>>& after)>;
  // Deletes at most `at_most` of a group's spans that ended by `cutoff`
  // (its span length's), the oldest first.
  using DeleteOld = std::function<std::uint64_t(const SummaryGroup& group, std::int64_t cutoff,
                                                std::uint32_t at_most)>;
  // Visits and deletes at most `at_most` each.
  SummaryDeletion Step(const SummaryCutoffs& cutoffs, std::uint32_t at_most, const NextGroup& next,
                       const DeleteOld& remove);

 private:
  std::optional<std::pair<unsigned, std::int64_t>> after_;
};

}  // namespace loophost
