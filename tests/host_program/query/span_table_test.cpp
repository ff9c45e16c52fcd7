#include "host_program/query/span_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host_program/cli/command_line.h"
#include "host_program/history/open/open_history.h"
#include "host_program/text/float_text.h"
#include "host_program/text/local_time.h"
#include "loop_record.h"
#include "received_record.h"
#include "scratch_directory.h"
#include "time_zone.h"

namespace {

constexpr std::int64_t kStart = 1766300400;   // 2025-12-21 07:00:00Z, an hour's start
constexpr std::int64_t kEnd = kStart + 7800;  // 2 h 10 min: the last hour still open

float Value(std::int64_t at, unsigned k) { return static_cast<float>(10 * k + std::fmod(at * 0.37, 3.0)); }

// Devices 1001 and 1002 every 5 s from kStart + 3 to kEnd.
std::string WriteHistory(const ScratchDirectory& dir) {
  const std::string path = dir.File("history.db");
  const auto store = loophost::OpenHistoryForWriting(path, "desk");
  store->Begin(100);
  for (std::int64_t at = kStart + 3; at < kEnd; at += 5)
    for (const unsigned data_id : {1001u, 1002u}) {
      float values[7];
      for (unsigned k = 0; k < 7; ++k) values[k] = Value(at, k) + static_cast<float>(data_id - 1001);
      const std::vector<unsigned char> record = LoopRecordBytes(data_id, values, at);
      store->AddHistory(ReceivedRecord(data_id, "zelk_loop_t_b", record.data(), 39));
    }
  store->Commit();
  return path;
}

// The rows of the spans' source, held to look at.
loophost::EntryTable HeldSpans(loophost::HistoryReader& store, const loophost::EntryFilter& filter,
                               std::int64_t span) {
  const loophost::EntrySource source = loophost::SpanTable(store, filter, span);
  loophost::EntryTable table;
  table.columns = source.columns;
  table.noun = source.noun;
  source.rows([&](loophost::EntryRow&& row) { table.rows.push_back(std::move(row)); });
  return table;
}

std::size_t Column(const loophost::EntryTable& table, const std::string& name) {
  for (std::size_t i = 0; i < table.columns.size(); ++i)
    if (table.columns[i] == name) return i;
  ADD_FAILURE() << "no column " << name;
  return 0;
}

// One row a device and hour, the open last hour folded from its raw rows:
// its count, min, max, mean and their times as the rows written say.
TEST(SpanTable, HasARowPerDeviceAndSpanUpToTheOpenOne) {
  const TimeZoneScope zone("Europe/Berlin");
  ScratchDirectory dir;
  const auto store = loophost::OpenHistoryForReading(WriteHistory(dir));
  const loophost::EntryTable table = HeldSpans(*store, {}, 3600);
  EXPECT_EQ(table.noun, "spans");
  ASSERT_EQ(table.columns.size(), 2u + 7u * 6u + 1u);
  EXPECT_EQ(
      std::vector<std::string>(table.columns.begin(), table.columns.begin() + 8),
      (std::vector<std::string>{"data_id", "span_start", "ai_22199_count", "ai_22199_min", "ai_22199_max",
                                "ai_22199_mean", "ai_22199_min_time", "ai_22199_max_time"}));
  EXPECT_EQ(table.columns.back(), "host");
  ASSERT_EQ(table.rows.size(), 6u);
  for (std::size_t row = 0; row < 6; ++row) {
    EXPECT_EQ(table.rows[row][0].text, row < 3 ? "1001" : "1002");
    EXPECT_EQ(table.rows[row][1].text,
              loophost::LocalTextWithOffset(kStart + 3600 * static_cast<std::int64_t>(row % 3)));
    EXPECT_EQ(table.rows[row].back().text, "desk");
  }
  // The open hour of device 1001, input ai_22205 (k = 2).
  float min = 0, max = 0;
  double total = 0;
  std::int64_t count = 0, min_at = 0, max_at = 0;
  for (std::int64_t at = kStart + 7203; at < kEnd; at += 5, ++count) {
    const float value = Value(at, 2);
    if (count == 0 || value < min) min = value, min_at = at;
    if (count == 0 || value > max) max = value, max_at = at;
    total += value;
  }
  const std::vector<loophost::EntryField>& open = table.rows[2];
  EXPECT_EQ(open[Column(table, "ai_22205_count")].text, std::to_string(count));
  EXPECT_EQ(open[Column(table, "ai_22205_min")].text, loophost::FloatText(min));
  EXPECT_EQ(open[Column(table, "ai_22205_max")].text, loophost::FloatText(max));
  EXPECT_EQ(open[Column(table, "ai_22205_mean")].text, loophost::SignificantText(total / count, 9));
  EXPECT_EQ(open[Column(table, "ai_22205_min_time")].text, loophost::LocalTextWithOffset(min_at));
  EXPECT_EQ(open[Column(table, "ai_22205_max_time")].text, loophost::LocalTextWithOffset(max_at));
  EXPECT_EQ(open[Column(table, "ai_22205_min")].kind, loophost::EntryField::Kind::kNumber);
  // A closed hour holds all its 720 records.
  EXPECT_EQ(table.rows[1][Column(table, "ai_22205_count")].text, "720");
}

// A device and a range: the minutes of the range, the partial first and last
// ones holding only what is inside it; with last, each device's last ones.
TEST(SpanTable, SelectsByDeviceRangeAndLast) {
  const TimeZoneScope zone("Europe/Berlin");
  ScratchDirectory dir;
  const auto store = loophost::OpenHistoryForReading(WriteHistory(dir));
  loophost::EntryFilter filter;
  filter.data_id = 1002;
  filter.from = kStart + 630;  // 10 min 30 s in
  filter.to = kStart + 1229;   // 20 min 29 s in
  const loophost::EntryTable range = HeldSpans(*store, filter, 60);
  ASSERT_EQ(range.rows.size(), 11u);
  EXPECT_EQ(range.rows.front()[1].text, loophost::LocalTextWithOffset(kStart + 600));
  EXPECT_EQ(range.rows.front()[2].text, "6");  // 10:33 to 10:58
  EXPECT_EQ(range.rows[1][2].text, "12");
  EXPECT_EQ(range.rows.back()[1].text, loophost::LocalTextWithOffset(kStart + 1200));
  EXPECT_EQ(range.rows.back()[2].text, "6");  // 20:03 to 20:28
  loophost::EntryFilter last;
  last.last = 2;
  const loophost::EntryTable tail = HeldSpans(*store, last, 60);
  ASSERT_EQ(tail.rows.size(), 4u);
  EXPECT_EQ(tail.rows[0][0].text, "1001");
  EXPECT_EQ(tail.rows[1][1].text, loophost::LocalTextWithOffset((kEnd - 1) / 60 * 60));
  EXPECT_EQ(tail.rows[3][0].text, "1002");
}

TEST(SpanTable, EveryTakesAMinuteOrAnHourAndRefusesTheRest) {
  EXPECT_EQ(loophost::ParseEvery("1m"), 60);
  EXPECT_EQ(loophost::ParseEvery("1h"), 3600);
  for (const char* text : {"", "1", "60", "2m", "1d", "1M", "1H", " 1h", "1h ", "h", "-1m"}) {
    try {
      loophost::ParseEvery(text);
      ADD_FAILURE() << "took \"" << text << "\"";
    } catch (const loophost::UsageError& error) {
      EXPECT_EQ(std::string(error.what()),
                "option --every takes 1m or 1h, not \"" + std::string(text) + "\"");
    }
  }
}

}  // namespace
