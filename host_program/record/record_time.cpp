#include "host_program/record/record_time.h"

namespace loophost {

std::optional<std::string> RecordTime::Text() const {
  if (!local || !seconds) return local;
  return *local + OffsetText(offset);
}

RecordTime ResolveRecordTime(LocalClock& clock, std::optional<std::string> local,
                             std::optional<std::int64_t> near) {
  RecordTime time;
  time.local = std::move(local);
  if (!time.local) return time;
  const std::optional<LocalCandidates> candidates = clock.Candidates(*time.local);
  if (!candidates) return time;
  time.seconds = candidates->Nearest(near, &time.offset);
  time.note = FoldNote(candidates->fold);
  return time;
}

}  // namespace loophost
