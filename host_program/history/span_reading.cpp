#include "host_program/history/span_reading.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "host_program/history/stored_record.h"

namespace loophost {

SummaryFilter SummariesWithin(const HistoryDevice& device, const EntryFilter& range, std::int64_t span) {
  SummaryFilter spans;
  spans.host = device.host;
  spans.data_id = device.data_id;
  spans.span = span;
  if (range.from) spans.first_start = SpanStart(*range.from + span - 1, span);
  if (range.to) spans.last_start = SpanStart(*range.to + 1, span) - span;
  return spans;
}

void VisitDeviceHistory(HistoryReader& store, const HistoryDevice& device, const EntryFilter& range,
                        std::int64_t span, const std::function<void(SpanSummary&&)>& summary,
                        const std::function<void(HistoryEntry&&)>& raw) {
  EntryFilter rows;
  rows.host = device.host;
  rows.data_id = device.data_id;
  rows.times_as_text = range.times_as_text;
  rows.from = range.from;
  rows.to = range.to;
  if (!device.summarised) {
    store.VisitHistory(rows, raw);
    return;
  }
  const SummaryFilter spans = SummariesWithin(device, range, span);
  if (range.from) {
    if (*spans.first_start > *range.from) {
      rows.to = *spans.first_start - 1;
      if (range.to && *range.to < *rows.to) rows.to = range.to;
      store.VisitHistory(rows, raw);
    }
  }
  std::optional<SpanSummary> held;  // the last so far: it may give way to raw entries
  if (!spans.first_start || !spans.last_start || *spans.first_start <= *spans.last_start)
    store.VisitSummaries(spans, [&](SpanSummary&& next) {
      if (held) summary(std::move(*held));
      held = std::move(next);
    });
  rows.from = held ? std::optional<std::int64_t>(held->start) : spans.first_start;
  rows.to = range.to;
  if (rows.from && rows.to && *rows.from > *rows.to) {
    if (held) summary(std::move(*held));
    return;
  }
  std::vector<HistoryEntry> after;
  bool held_kept_raw = false;
  store.VisitHistory(rows, [&](HistoryEntry&& entry) {
    if (held && entry.record_seconds && *entry.record_seconds < held->start + span) held_kept_raw = true;
    after.push_back(std::move(entry));
  });
  if (held && !held_kept_raw) summary(std::move(*held));
  for (HistoryEntry& entry : after) raw(std::move(entry));
}

void VisitDeviceSpans(HistoryReader& store, const HistoryDevice& device, const EntryFilter& range,
                      std::int64_t span, const std::function<void(SpanSummary&&)>& visit) {
  std::map<std::int64_t, SummaryBuilder> folding;  // raw entries by their span's start
  const auto flush = [&] {
    for (const auto& [start, builder] : folding) {
      SpanSummary folded;
      folded.span = span;
      folded.start = start;
      folded.inputs = builder.Inputs();
      visit(std::move(folded));
    }
    folding.clear();
  };
  VisitDeviceHistory(
      store, device, range, span,
      [&](SpanSummary&& summary) {
        flush();
        visit(std::move(summary));
      },
      [&](HistoryEntry&& entry) {
        if (!entry.record_seconds) return;
        folding[SpanStart(*entry.record_seconds, span)].Add(*entry.record_seconds,
                                                            StoredValuesOf(StoredRecordValues(entry.record)));
      });
  flush();
}

}  // namespace loophost
