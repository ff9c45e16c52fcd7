#pragma once

#include <cstdint>
#include <functional>

#include "host_program/history/history_store.h"
#include "host_program/history/summaries/summaries.h"

namespace loophost {

// The summaries of one device's whole spans inside the range of `range`.
SummaryFilter SummariesWithin(const HistoryDevice& device, const EntryFilter& range, std::int64_t span);

// One device's history over the range of `range` (its from and to; its
// host and data id are the device's) at one span length, in time order:
// first `raw` for the entries of the range's partial first span, then
// `summary` for each stored summary of a whole span inside the range, then
// `raw` for the entries after the last of them (the span still open, and
// the range's partial last span). The summary of the last summarised span
// gives way to its raw entries where they are still kept, so a reader sees
// the range's last entries themselves. A device not summarised yet
// (HistoryDevice::summarised) is read raw throughout.
void VisitDeviceHistory(HistoryReader& store, const HistoryDevice& device, const EntryFilter& range,
                        std::int64_t span, const std::function<void(SpanSummary&&)>& summary,
                        const std::function<void(HistoryEntry&&)>& raw);

// The same history as one summary a span: the stored ones, and those of
// the raw entries folded as the writer folds them (entries without a
// record time left out).
void VisitDeviceSpans(HistoryReader& store, const HistoryDevice& device, const EntryFilter& range,
                      std::int64_t span, const std::function<void(SpanSummary&&)>& visit);

}  // namespace loophost
