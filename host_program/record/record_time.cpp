#include "host_program/record/record_time.h"

namespace loophost {

std::optional<std::string> RecordTime::Text() const {
  if (!local || !seconds) return local;
  return *local + OffsetText(offset);
}

RecordTime ResolveRecordTime(LocalClock& clock, const std::optional<std::string>& local,
                             std::optional<std::int64_t> near) {
  RecordTime time;
  time.local = local;
  if (!local) return time;
  const std::optional<LocalCandidates> candidates = clock.Candidates(*local);
  if (!candidates) return time;
  time.seconds = candidates->Nearest(near, &time.offset);
  time.note = FoldNote(candidates->fold);
  return time;
}

}  // namespace loophost
