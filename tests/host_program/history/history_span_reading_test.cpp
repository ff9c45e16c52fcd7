#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "host_program/history/span_reading.h"
#include "host_program/history/sqlite/sqlite_handle.h"
#include "loop_record.h"
#include "received_record.h"
#include "scratch_directory.h"
#include "span_lines.h"
#include "time_zone.h"

namespace {

using loophost::EntryFilter;
using loophost::HistoryDevice;

constexpr std::int64_t kStart = 1766300400;  // 2025-12-21 07:00:00Z, an hour's start

// Device 1001 every 5 s for 2 h 50 min with a 10-min stretch without
// records and input 2 NaN now and then; device 1002 a few records only.
// The last minute and hour of each are open: nothing came after them.
void WriteHistory(const std::string& path, const std::string& host) {
  const auto store = loophost::OpenHistoryForWriting(path, host);
  store->Begin(100);
  for (std::int64_t at = kStart + 3; at < kStart + 10200; at += 5) {
    if (at >= kStart + 4000 && at < kStart + 4600) continue;
    float values[7];
    for (unsigned k = 0; k < 7; ++k) values[k] = static_cast<float>(10 * k + std::sin(at * 0.013 + k));
    if (at % 35 == 3) values[2] = std::numeric_limits<float>::quiet_NaN();
    if (at == kStart + 7003) values[4] = 500;  // a spike
    const std::vector<unsigned char> record = LoopRecordBytes(1001, values, at);
    store->AddHistory(ReceivedRecord(1001, "zelk_loop_t_b", record.data(), 39));
  }
  for (std::int64_t at = kStart + 20; at < kStart + 50; at += 5) {
    const float values[7] = {1, 2, 3, 4, 5, 6, static_cast<float>(at)};
    const std::vector<unsigned char> record = LoopRecordBytes(1002, values, at);
    store->AddHistory(ReceivedRecord(1002, "zelk_loop_t_b", record.data(), 39));
  }
  store->Commit();
}

EntryFilter Range(std::optional<std::int64_t> from, std::optional<std::int64_t> to) {
  EntryFilter range;
  range.from = from;
  range.to = to;
  return range;
}

// Stored summaries, the partial spans at the range's ends and the open
// last span together are what SQL aggregates of the raw rows in the range
// say, span by span: nothing left out at either end.
TEST(SpanReading, SpansOfARangeAreTheAggregatesOfItsRawRowsTheOpenSpanIncluded) {
  const TimeZoneScope zone("Europe/Berlin");
  ScratchDirectory dir;
  const std::string path = dir.File("history.db");
  WriteHistory(path, "desk");
  const auto store = loophost::OpenHistoryForReading(path);
  const struct {
    const char* what;
    EntryFilter range;
  } cases[] = {
      {"everything", Range(std::nullopt, std::nullopt)},
      {"from inside a minute", Range(kStart + 137, std::nullopt)},
      {"to inside a minute", Range(std::nullopt, kStart + 5017)},
      {"both, across the gap", Range(kStart + 137, kStart + 7300)},
      {"within one minute", Range(kStart + 4801, kStart + 4830)},
      {"a whole hour exactly", Range(kStart + 3600, kStart + 7199)},
      {"before everything", Range(kStart - 7200, kStart - 1)},
  };
  for (const auto& one : cases)
    for (const std::int64_t span : {60, 3600}) {
      SCOPED_TRACE(std::string(one.what) + ", span " + std::to_string(span));
      const std::vector<std::string> read = ReadSpanLines(*store, {"desk", 1001, true}, one.range, span);
      EXPECT_EQ(read, AggregateSpanLines(path, "desk", 1001, span, one.range));
      if (one.range.from || std::string(one.what) != "everything") continue;
      EXPECT_EQ(read.size(), (span == 60 ? 161u : 3u) * 7u);  // the open minute and hour too
    }
}

// A device whose older entries wait to be summarised is read from its raw
// rows throughout, so the spans not made yet are not missing.
TEST(SpanReading, ADeviceWaitingForBackfillIsReadFromItsRawRows) {
  const TimeZoneScope zone("Europe/Berlin");
  ScratchDirectory dir;
  const std::string path = dir.File("history.db");
  WriteHistory(path, "desk");
  {
    loophost::SqliteDatabase db(path, loophost::SqliteDatabase::Mode::kReadWriteCreate);
    db.Execute(
        "DELETE FROM summaries WHERE data_id = 1001 AND start_seconds < 1766304000;"
        "INSERT INTO summary_backfill VALUES('desk', 1001, 1766300400, 1766304000)");
  }
  const auto store = loophost::OpenHistoryForReading(path);
  const std::vector<HistoryDevice> devices = store->Devices({});
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_FALSE(devices[0].summarised);
  EXPECT_TRUE(devices[1].summarised);
  EXPECT_EQ(ReadSpanLines(*store, devices[0], {}, 60), AggregateSpanLines(path, "desk", 1001, 60, {}));
}

// Devices are found along the index, by host and data id, with the
// filter's host and data id; its times do not matter.
TEST(SpanReading, DevicesOfEveryHostAreFoundByHostAndDataId) {
  const TimeZoneScope zone("Europe/Berlin");
  ScratchDirectory dir;
  const std::string path = dir.File("history.db");
  WriteHistory(path, "yard");
  WriteHistory(path, "desk");
  const auto store = loophost::OpenHistoryForReading(path);
  const auto names = [&](const EntryFilter& filter) {
    std::vector<std::string> found;
    for (const HistoryDevice& device : store->Devices(filter))
      found.push_back(device.host + "/" + std::to_string(device.data_id));
    return found;
  };
  EntryFilter yard;
  yard.host = "yard";
  EntryFilter second;
  second.data_id = 1002;
  EntryFilter nobody;
  nobody.host = "dock";
  EXPECT_EQ(names({}), (std::vector<std::string>{"desk/1001", "desk/1002", "yard/1001", "yard/1002"}));
  EXPECT_EQ(names(yard), (std::vector<std::string>{"yard/1001", "yard/1002"}));
  EXPECT_EQ(names(second), (std::vector<std::string>{"desk/1002", "yard/1002"}));
  EXPECT_EQ(names(Range(kStart + 100000, std::nullopt)).size(), 4u);
  EXPECT_TRUE(names(nobody).empty());
}

// A file from before the summaries (version 1), or from before their
// times were offsets (version 4, read as it is), has devices all the
// same, none of them summarised, and no summaries to read.
TEST(SpanReading, AnOlderFileIsReadFromItsRawRows) {
  const std::filesystem::path fixtures = std::filesystem::path(HISTORY_V1_FIXTURE).parent_path();
  for (const char* name : {"history_v1.db", "history_v4.db"}) {
    SCOPED_TRACE(name);
    ScratchDirectory dir;
    const std::string path = dir.File(name);
    std::filesystem::copy_file(fixtures / name, path);  // a reader leaves its -shm beside it
    const auto store = loophost::OpenHistoryForReading(path);
    const std::vector<HistoryDevice> devices = store->Devices({});
    ASSERT_FALSE(devices.empty());
    std::size_t summaries = 0, spans = 0;
    for (const HistoryDevice& device : devices) {
      EXPECT_FALSE(device.summarised);
      store->VisitSummaries({device.host, device.data_id, 60, std::nullopt, std::nullopt},
                            [&](loophost::SpanSummary&&) { ++summaries; });
      loophost::VisitDeviceSpans(*store, device, {}, 60, [&](loophost::SpanSummary&&) { ++spans; });
    }
    EXPECT_EQ(summaries, 0u);
    EXPECT_GT(spans, 0u);
  }
}

// The raw entries of a device not summarised, in storing order, as a store
// would hand them over; no summaries.
class RawEntries : public loophost::HistoryReader {
 public:
  explicit RawEntries(std::vector<std::int64_t> times) : times_(std::move(times)) {}
  void VisitHistory(const EntryFilter&, const std::function<void(loophost::HistoryEntry&&)>& visit) override {
    for (const std::int64_t at : times_) {
      const float values[7] = {1, 2, 3, 4, 5, 6, static_cast<float>(at - kStart)};
      const std::vector<unsigned char> bytes = LoopRecordBytes(1001, values, at);
      loophost::HistoryEntry entry;
      entry.data_id = 1001;
      entry.record_seconds = at;
      entry.record.assign(bytes.begin(), bytes.end());
      visit(std::move(entry));
    }
  }
  void VisitAlarms(const EntryFilter&, const std::function<void(loophost::AlarmEntry&&)>&) override {}
  std::vector<HistoryDevice> Devices(const EntryFilter&) override { return {{"desk", 1001, false}}; }
  void VisitSummaries(const loophost::SummaryFilter&,
                      const std::function<void(loophost::SpanSummary&&)>&) override {}
  std::vector<loophost::PointEntry> Points(const EntryFilter&) override { return {}; }

 private:
  std::vector<std::int64_t> times_;
};

// A device whose clock went back: its entries of an earlier span that come
// after a later span's still join that span's one summary, in time order.
TEST(SpanReading, EntriesOfAClockSetBackJoinTheirSpan) {
  RawEntries store({kStart + 3, kStart + 8, kStart + 63, kStart + 68, kStart + 13, kStart + 73});
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;  // start, count of the last input
  loophost::VisitDeviceSpans(store, {"desk", 1001, false}, {}, 60, [&](loophost::SpanSummary&& summary) {
    spans.emplace_back(summary.start - kStart, summary.inputs[6].count);
  });
  EXPECT_EQ(spans, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 3}, {60, 3}}));
}

}  // namespace
