/*
 * Turns a device's local time text into an instant with its offset and fold note for storing, and
 * an instant back into a reader's local text for showing.
 */
#include "host_program/history/stored_time.h"

namespace loophost {

StoredRecordTime ResolveRecordTime(LocalClock& clock, const std::optional<std::string>& local,
                                   std::optional<std::int64_t> stored_seconds) {
  StoredRecordTime stored;
  stored.text = local;
  if (!local) return stored;
  const std::optional<LocalCandidates> candidates = clock.Candidates(*local);
  if (!candidates) return stored;
  long offset = 0;
  // Nearest also fills in offset, so the text with its offset can only be built after this call.
  stored.seconds = candidates->Nearest(stored_seconds, &offset);
  stored.text = *local + OffsetText(offset);
  stored.note = FoldNote(candidates->fold);
  return stored;
}

std::optional<std::string> ShownRecordTime(LocalTextFormatter& formatter,
                                           const std::optional<std::string>& text,
                                           std::optional<std::int64_t> seconds) {
  if (seconds) return formatter.Text(*seconds);
  return text;
}

}  // namespace loophost
