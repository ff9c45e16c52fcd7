#include "host_program/history/summaries/summary_retention.h"

namespace loophost {

SummaryDeletion SummaryRetention::Step(const SummaryCutoffs& cutoffs, std::uint32_t at_most,
                                       const NextGroup& next, const DeleteOld& remove) {
  SummaryDeletion step;
  for (std::uint32_t visited = 0; visited < at_most && step.deleted < at_most; ++visited) {
    const std::optional<SummaryGroup> group = next(after_);
    if (!group) {
      after_.reset();
      return step;
    }
    const std::int64_t cutoff = cutoffs.Of(group->span);
    if (group->oldest + group->span <= cutoff) {
      const auto budget = static_cast<std::uint32_t>(at_most - step.deleted);
      const std::uint64_t deleted = remove(*group, cutoff, budget);
      step.deleted += deleted;
      if (deleted >= budget) break;  // this group may have more
    }
    after_ = std::make_pair(group->data_id, group->span);
  }
  step.more = true;
  return step;
}

}  // namespace loophost
