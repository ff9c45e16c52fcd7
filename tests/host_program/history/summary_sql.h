#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host_program/history/sqlite/sqlite_handle.h"
#include "host_program/history/summaries/value_columns.h"
#include "host_program/record/record_decoding.h"

// The summaries of an SQLite history file, and what SQL aggregates of its
// raw rows say they must be.

inline std::vector<std::string> SummaryRows(const std::string& path, const std::string& sql) {
  loophost::SqliteDatabase db(path, loophost::SqliteDatabase::Mode::kReadOnly);
  loophost::SqliteStatement select(db, sql.c_str());
  std::vector<std::string> rows;
  while (select.Step()) {
    std::string row;
    for (int column = 0; column < select.ColumnCount(); ++column) {
      // Means (column 7) to 12 significant digits: the sums' order of adding may differ.
      char text[64];
      if (select.IsNull(column)) std::snprintf(text, sizeof text, "NULL");
      else if (column == 7)
        std::snprintf(text, sizeof text, "%.12g", select.Real(column));
      else std::snprintf(text, sizeof text, "%s", select.Text(column).c_str());
      row += std::string(text) + "|";
    }
    rows.push_back(row);
  }
  return rows;
}

// The summaries as SQL makes them from the raw rows, span by span and
// input by input, the open last span of each device left out.
inline std::string AggregateSql(std::int64_t span) {
  const std::string s = std::to_string(span);
  std::string parts;
  for (unsigned k = 0; k < loophost::kValueCount; ++k) {
    const std::string column = loophost::ValueColumn(k);
    const std::string bucket = "h.host = a.host AND h.data_id = a.data_id AND h.record_seconds / " + s +
                               " = a.start / " + s;
    const auto first_with = [&](const char* what) {
      return "(SELECT record_seconds FROM history h WHERE " + bucket + " AND h." + column + " = a." +
             what + " ORDER BY id LIMIT 1)";
    };
    if (!parts.empty()) parts += " UNION ALL ";
    parts += "SELECT host, data_id, start, " + std::to_string(loophost::InputInstance(k)) +
             ", count, min, max, mean, " + first_with("min") + ", " + first_with("max") +
             " FROM (SELECT host, data_id, start, count(" + column + ") AS count, min(" + column +
             ") AS min, max(" + column + ") AS max, avg(" + column + ") AS mean"
             " FROM (SELECT *, record_seconds / " + s + " * " + s + " AS start FROM history"
             " WHERE record_seconds IS NOT NULL) g"
             " WHERE start < (SELECT max(record_seconds) / " + s + " * " + s +
             " FROM history l WHERE l.host = g.host AND l.data_id = g.data_id)"
             " GROUP BY host, data_id, start) a";
  }
  return "SELECT * FROM (" + parts + ") ORDER BY 1, 2, 3, 4";
}

// The summaries a row per span and input, in the aggregates' order, the
// offsets of min and max turned into their instants.
inline std::string SummarySql(std::int64_t span) {
  std::string parts;
  for (unsigned k = 0; k < loophost::kValueCount; ++k) {
    if (!parts.empty()) parts += " UNION ALL ";
    parts += "SELECT host, data_id, start_seconds, " + std::to_string(loophost::InputInstance(k));
    for (unsigned stat = 0; stat < loophost::kSummaryStats; ++stat)
      parts += std::string(stat < loophost::kFirstSummaryOffset ? ", " : ", start_seconds + ") +
               loophost::SummaryColumn(k, stat);
    parts += " FROM summaries WHERE span = " + std::to_string(span);
  }
  return "SELECT * FROM (" + parts + ") AS rows ORDER BY 1, 2, 3, 4";
}
