#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "host_program/history/history_store.h"
#include "host_program/history/span_reading.h"
#include "host_program/history/sqlite/sqlite_handle.h"
#include "host_program/history/summaries/value_columns.h"
#include "host_program/record/record_decoding.h"

// A device's spans as lines "start|input|count|min|max|mean|min_seconds|max_seconds"
// (the values as floats, the mean to 12 digits: the order of adding may
// differ), from a store's reading or from SQL aggregates of the raw rows.

inline std::string SpanLine(std::int64_t start, unsigned k, std::int64_t count, double min, double max,
                            double mean, std::int64_t min_seconds, std::int64_t max_seconds) {
  char line[256];
  if (count == 0)
    std::snprintf(line, sizeof line, "%lld|%u|0", static_cast<long long>(start), k);
  else
    std::snprintf(line, sizeof line, "%lld|%u|%lld|%.9g|%.9g|%.12g|%lld|%lld", static_cast<long long>(start), k,
                  static_cast<long long>(count), static_cast<float>(min), static_cast<float>(max), mean,
                  static_cast<long long>(min_seconds), static_cast<long long>(max_seconds));
  return line;
}

inline std::vector<std::string> ReadSpanLines(loophost::HistoryReader& store, const loophost::HistoryDevice& device,
                                              const loophost::EntryFilter& range, std::int64_t span) {
  std::vector<std::string> lines;
  loophost::VisitDeviceSpans(store, device, range, span, [&](loophost::SpanSummary&& summary) {
    for (unsigned k = 0; k < loophost::kValueCount; ++k) {
      const loophost::InputSummary& input = summary.inputs[k];
      lines.push_back(SpanLine(summary.start, k, input.count, input.min, input.max,
                               input.count ? input.Mean() : 0, input.min_seconds, input.max_seconds));
    }
  });
  return lines;
}

// The same from the raw rows of an SQLite file within [from, to], every
// span of them, the open one too.
inline std::vector<std::string> AggregateSpanLines(const std::string& path, const std::string& host,
                                                   unsigned data_id, std::int64_t span,
                                                   const loophost::EntryFilter& range) {
  loophost::SqliteDatabase db(path, loophost::SqliteDatabase::Mode::kReadOnly);
  const std::string s = std::to_string(span);
  const std::string rows = "SELECT *, record_seconds / " + s + " * " + s +
                           " AS start FROM history WHERE host = ?1 AND data_id = ?2"
                           " AND record_seconds BETWEEN ?3 AND ?4";
  std::vector<std::string> lines;
  for (unsigned k = 0; k < loophost::kValueCount; ++k) {
    const std::string v = loophost::ValueColumn(k);
    const auto first_with = [&](const char* what) {
      return "(SELECT record_seconds FROM history h WHERE host = ?1 AND data_id = ?2 AND record_seconds BETWEEN"
             " max(?3, a.start) AND min(?4, a.start + " + s + " - 1) AND h." + v + " = a." + what +
             " ORDER BY id LIMIT 1)";
    };
    loophost::SqliteStatement select(
        db, ("SELECT start, count, min, max, mean, " + first_with("min") + ", " + first_with("max") +
             " FROM (SELECT start, count(" + v + ") AS count, min(" + v + ") AS min, max(" + v + ") AS max, avg(" + v +
             ") AS mean FROM (" + rows + ") GROUP BY start) a ORDER BY start")
                .c_str());
    select.Bind(1, host);
    select.Bind(2, static_cast<std::int64_t>(data_id));
    select.Bind(3, range.from.value_or(std::numeric_limits<std::int64_t>::min()));
    select.Bind(4, range.to.value_or(std::numeric_limits<std::int64_t>::max()));
    while (select.Step()) {
      const std::int64_t count = select.Int(1);
      lines.push_back(SpanLine(select.Int(0), k, count, count ? select.Real(2) : 0, count ? select.Real(3) : 0,
                               count ? select.Real(4) : 0, count ? select.Int(5) : 0,
                               count ? select.Int(6) : 0));
    }
  }
  // In the reading's order: by start, then input.
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    const auto key = [](const std::string& line) {
      long long start = 0;
      unsigned k = 0;
      std::sscanf(line.c_str(), "%lld|%u", &start, &k);
      return std::make_pair(start, k);
    };
    return key(a) < key(b);
  });
  return lines;
}
