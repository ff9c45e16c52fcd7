#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "host_program/history/sqlite/sqlite_handle.h"
#include "host_program/history/value_columns.h"
#include "host_program/text/local_time.h"
#include "host_program/text/record_decoding.h"
#include "scratch_directory.h"
#include "time_zone.h"

namespace {

using loophost::SqliteDatabase;
using loophost::SqliteStatement;

constexpr std::int64_t kAutumn = 1792890000;  // 2026-10-25 01:00:00Z: Berlin's clock 03:00 -> 02:00

// A record of Berlin's local time at `seconds`, its values changing with
// the time; input 3 NaN now and then, input 5 always.
std::vector<unsigned char> Record(std::int64_t seconds) {
  std::vector<unsigned char> bytes(loophost::kRecordSize, 0);
  float values[7];
  for (unsigned k = 0; k < 7; ++k)
    values[k] = static_cast<float>(20 + 5 * k + 3 * std::sin(seconds * 0.01 + k));
  if (seconds % 35 == 0) values[3] = std::numeric_limits<float>::quiet_NaN();
  values[5] = std::numeric_limits<float>::quiet_NaN();
  std::memcpy(bytes.data() + 4, values, sizeof values);
  const std::string local = loophost::FormatLocal(seconds, "%Y %m %d %H %M %S");
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::sscanf(local.c_str(), "%u %u %u %u %u %u", &year, &month, &day, &hour, &minute, &second);
  const unsigned char time[7] = {static_cast<unsigned char>(year & 0xff), static_cast<unsigned char>(year >> 8),
                                 static_cast<unsigned char>(month), static_cast<unsigned char>(day),
                                 static_cast<unsigned char>(hour), static_cast<unsigned char>(minute),
                                 static_cast<unsigned char>(second)};
  std::memcpy(bytes.data() + 32, time, sizeof time);
  return bytes;
}

std::vector<std::string> Rows(const std::string& path, const std::string& sql) {
  SqliteDatabase db(path, SqliteDatabase::Mode::kReadOnly);
  SqliteStatement select(db, sql.c_str());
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
std::string AggregateSql(std::int64_t span) {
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

std::string SummarySql(std::int64_t span) {
  return "SELECT host, data_id, start_seconds, input, count, min, max, mean, min_seconds, max_seconds"
         " FROM summaries WHERE span = " + std::to_string(span) +
         " ORDER BY host, data_id, start_seconds, input";
}

// Two devices over three hours around Berlin's autumn change, every 5 s,
// with gaps; written in transactions of 40 entries, those that begin a
// minute rolled back first and written again, and the store opened anew
// half-way.
TEST(HistorySummaries, MinuteAndHourSummariesAreTheSqlAggregatesOfTheRawRows) {
  const TimeZoneScope zone("Europe/Berlin");
  ScratchDirectory dir;
  const std::string path = dir.File("history.db");
  std::vector<std::int64_t> times;
  for (std::int64_t at = kAutumn - 5400; at <= kAutumn + 5400; at += 5)
    if ((at < kAutumn - 1200 || at >= kAutumn - 780) && (at < kAutumn + 3000 || at >= kAutumn + 3400))
      times.push_back(at);
  const std::size_t half = times.size() / 2;
  for (const std::size_t first : {std::size_t{0}, half}) {
    const auto store = loophost::OpenHistoryForWriting(path, "desk");
    const std::size_t end = first == 0 ? half : times.size();
    const auto add = [&](std::size_t i) {
      store->Begin(100);
      for (std::size_t j = i; j < std::min(end, i + 40); ++j)
        for (const unsigned data_id : {1001u, 1002u}) {
          const std::vector<unsigned char> record = Record(times[j] + (data_id - 1001) * 2);
          store->AddHistory(data_id, "zelk_loop_t_b", record.data(), 39);
        }
    };
    for (std::size_t i = first; i < end; i += 40) {
      if (times[i] % 60 == 0) {  // the first entry of a minute closes the one before
        add(i);
        store->Rollback();
      }
      add(i);
      store->Commit();
    }
  }
  for (const std::int64_t span : {60, 3600}) {
    SCOPED_TRACE(span);
    const std::vector<std::string> expected = Rows(path, AggregateSql(span));
    EXPECT_EQ(Rows(path, SummarySql(span)), expected);
    EXPECT_GT(expected.size(), span == 60 ? 100u : 4u);
  }
  // The repeated hour noted; NaN left out of the counts, and an input
  // always NaN counted 0 with nothing else.
  EXPECT_EQ(Rows(path, "SELECT count(*) > 0 FROM history WHERE record_time_note = 'ambiguous'"),
            std::vector<std::string>{"1|"});
  EXPECT_EQ(Rows(path, "SELECT count(*) FROM summaries WHERE input = 22214 AND (count != 0 OR min IS NOT NULL)"),
            std::vector<std::string>{"0|"});
  EXPECT_EQ(Rows(path, "SELECT count(*) > 0 FROM summaries WHERE span = 60 AND input = 22208 AND count < 12"
                       " AND count > 0"),
            std::vector<std::string>{"1|"});
}

}  // namespace
