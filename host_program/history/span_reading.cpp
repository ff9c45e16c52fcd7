#include "host_program/history/span_reading.h"

#include <limits>
#include <map>
#include <optional>
#include <utility>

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
  if (held) {
    // The held summary gives way when any raw entry of its span is still
    // kept: one row tells, however many there are.
    EntryFilter kept = rows;
    kept.to = held->start + span - 1;
    if (range.to && *range.to < *kept.to) kept.to = range.to;
    kept.last = 1;
    kept.times_as_text = false;
    bool held_kept_raw = false;
    store.VisitHistory(kept, [&](HistoryEntry&&) { held_kept_raw = true; });
    if (!held_kept_raw) summary(std::move(*held));
  }
  store.VisitHistory(rows, raw);
}

void VisitDeviceSpans(HistoryReader& store, const HistoryDevice& device, const EntryFilter& range,
                      std::int64_t span, const std::function<void(SpanSummary&&)>& visit) {
  // Raw entries by their span's start. They come in storing order, which is
  // time order unless a device's clock went back: a span stays open until
  // the entries are kReorderSpans spans past it, so such an entry still
  // joins its span, and only that many are held at once.
  constexpr std::int64_t kReorderSpans = 1440;
  std::map<std::int64_t, SummaryBuilder> folding;
  std::int64_t latest = std::numeric_limits<std::int64_t>::min();
  const auto flush_before = [&](std::int64_t end) {
    for (auto open = folding.begin(); open != folding.end() && open->first < end;
         open = folding.erase(open)) {
      SpanSummary folded;
      folded.span = span;
      folded.start = open->first;
      folded.inputs = open->second.Inputs();
      visit(std::move(folded));
    }
  };
  const auto flush = [&] { flush_before(std::numeric_limits<std::int64_t>::max()); };
  VisitDeviceHistory(
      store, device, range, span,
      [&](SpanSummary&& summary) {
        flush();
        visit(std::move(summary));
      },
      [&](HistoryEntry&& entry) {
        if (!entry.record_seconds) return;
        const std::int64_t start = SpanStart(*entry.record_seconds, span);
        if (start > latest) {
          latest = start;
          flush_before(latest - kReorderSpans * span);
        }
        folding[start].Add(*entry.record_seconds, StoredValuesOf(StoredRecordValues(entry.record)));
      });
  flush();
}

}  // namespace loophost
