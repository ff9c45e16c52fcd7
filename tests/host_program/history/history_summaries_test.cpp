#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_program/history/history_store.h"
#include "host_program/history/history_writer.h"
#include "host_program/history/open/open_history.h"
#include "host_program/history/sqlite/sqlite_handle.h"
#include "host_program/history/summaries/value_columns.h"
#include "host_program/record/record_decoding.h"
#include "host_program/text/local_time.h"
#include "loop_record.h"
#include "received_record.h"
#include "scratch_directory.h"
#include "summary_sql.h"
#include "time_zone.h"
#include "wait_until.h"

namespace {

using loophost::SqliteDatabase;
using loophost::SqliteStatement;

constexpr std::int64_t kAutumn = 1792890000;  // 2026-10-25 01:00:00Z: Berlin's clock 03:00 -> 02:00

// A record of Berlin's local time at `seconds`, its values changing with
// the time; input 3 NaN now and then, input 5 always.
std::vector<unsigned char> Record(std::int64_t seconds) {
  float values[7];
  for (unsigned k = 0; k < 7; ++k)
    values[k] = static_cast<float>(20 + 5 * k + 3 * std::sin(seconds * 0.01 + k));
  if (seconds % 35 == 0) values[3] = std::numeric_limits<float>::quiet_NaN();
  values[5] = std::numeric_limits<float>::quiet_NaN();
  return LoopRecordBytes(0, values, seconds);
}

// Devices 1001 and 1002 every 5 s from `first` to `last`, in one transaction.
void WriteTwoDevices(const std::string& path, std::int64_t first, std::int64_t last) {
  const auto store = loophost::OpenHistoryForWriting(path, "desk");
  store->Begin(100);
  for (std::int64_t at = first; at <= last; at += 5)
    for (const unsigned data_id : {1001u, 1002u}) {
      const std::vector<unsigned char> record = Record(at + data_id % 2);
      store->AddHistory(ReceivedRecord(data_id, "zelk_loop_t_b", record.data(), 39));
    }
  store->Commit();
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
          store->AddHistory(ReceivedRecord(data_id, "zelk_loop_t_b", record.data(), 39));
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
    const std::vector<std::string> expected = SummaryRows(path, AggregateSql(span));
    EXPECT_EQ(SummaryRows(path, SummarySql(span)), expected);
    EXPECT_GT(expected.size(), span == 60 ? 100u : 4u);
  }
  // The repeated hour noted; NaN left out of the counts, and an input
  // always NaN counted 0 with nothing else.
  EXPECT_EQ(SummaryRows(path, "SELECT count(*) > 0 FROM history WHERE record_time_note = 'ambiguous'"),
            std::vector<std::string>{"1|"});
  EXPECT_EQ(SummaryRows(
                path, "SELECT count(*) FROM summaries WHERE ai_22214_count != 0 OR ai_22214_min IS NOT NULL"),
            std::vector<std::string>{"0|"});
  EXPECT_EQ(SummaryRows(path,
                        "SELECT count(*) > 0 FROM summaries WHERE span = 60 AND ai_22208_count < 12"
                        " AND ai_22208_count > 0"),
            std::vector<std::string>{"1|"});
}

// Without a transaction each entry is its own: the spans it closes are
// in the file as soon as it returns, for another connection to read.
TEST(HistorySummaries, EntriesAddedOutsideATransactionWriteTheSpansTheyCloseAtOnce) {
  const TimeZoneScope zone("Europe/Berlin");
  ScratchDirectory dir;
  const std::string path = dir.File("history.db");
  const auto store = loophost::OpenHistoryForWriting(path, "desk");
  for (std::int64_t at = kAutumn - 7800; at <= kAutumn - 6900; at += 5)  // local 00:50 to 01:05
    for (const unsigned data_id : {1001u, 1002u}) {
      const std::vector<unsigned char> record = Record(at + data_id % 2);
      store->AddHistory(ReceivedRecord(data_id, "zelk_loop_t_b", record.data(), 39));
    }
  for (const std::int64_t span : {60, 3600}) {
    SCOPED_TRACE(span);
    const std::vector<std::string> expected = SummaryRows(path, AggregateSql(span));
    EXPECT_EQ(SummaryRows(path, SummarySql(span)), expected);
    EXPECT_GT(expected.size(), span == 60 ? 100u : 6u);
  }
}

}  // namespace

namespace {

// A file written before the summaries: its entries' summaries are made by
// the writer after the migration, an hour of a device per transaction,
// and then equal the SQL aggregates as new ones do.
TEST(HistorySummaries, AMigratedFileIsBackFilledAnHourAtATimeByTheWriter) {
  const TimeZoneScope zone("Europe/Berlin");
  ScratchDirectory old_dir;
  const std::string old_file = old_dir.File("history.db");
  WriteTwoDevices(old_file, kAutumn - 9000, kAutumn + 3600);
  {
    // As a version-3 file: no summaries or points yet, times as local texts only.
    loophost::SqliteDatabase db(old_file, loophost::SqliteDatabase::Mode::kReadWriteCreate);
    db.Execute(
        "DROP TABLE summaries; DROP TABLE summary_backfill; DROP TABLE points;"
        "DROP INDEX history_by_host_device_time; DROP INDEX alarms_by_host_device_time;"
        "ALTER TABLE history DROP COLUMN record_seconds; ALTER TABLE history DROP COLUMN record_time_note;"
        "ALTER TABLE history DROP COLUMN stored_seconds; ALTER TABLE alarms DROP COLUMN stored_seconds;"
        "UPDATE history SET record_time = substr(record_time, 1, 19), stored_at = substr(stored_at, 1, 19);"
        "CREATE INDEX history_by_host_device_time ON history(host, data_id, record_time);"
        "CREATE INDEX alarms_by_host_device_time ON alarms(host, data_id, stored_at);"
        "PRAGMA user_version = 3");
  }
  // Silent: its devices send nothing after the migration. The closed spans
  // are the same either way (the one entry added opens a minute), so the
  // SQL aggregates, slow in an emulator, are taken once.
  std::map<std::int64_t, std::vector<std::string>> expected;
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "with an entry");
    ScratchDirectory dir;
    const std::string path = dir.File("history.db");
    std::filesystem::copy_file(old_file, path);
    std::shared_ptr<loophost::HistoryStore> store = loophost::OpenHistoryForWriting(path, "desk");
    EXPECT_EQ(SummaryRows(path, "SELECT count(*) FROM summaries"), std::vector<std::string>{"0|"});
    EXPECT_EQ(SummaryRows(path, "SELECT count(*) FROM summary_backfill"), std::vector<std::string>{"2|"});
    loophost::HostCounters counters;
    {
      loophost::HistoryWriter writer(store, counters);
      if (!silent) {
        const std::vector<unsigned char> record = Record(kAutumn + 3605);
        writer.AddHistory(ReceivedRecord(1001, "zelk_loop_t_b", record.data(), 39));
        writer.Flush();
      }
      ASSERT_TRUE(WaitUntil(
          [&] {
            return SummaryRows(path, "SELECT count(*) FROM summary_backfill") ==
                   std::vector<std::string>{"0|"};
          },
          std::chrono::seconds(20), std::chrono::milliseconds(10)));
    }
    for (const std::int64_t span : {60, 3600}) {
      SCOPED_TRACE(span);
      if (!silent) expected[span] = SummaryRows(path, AggregateSql(span));
      EXPECT_EQ(SummaryRows(path, SummarySql(span)), expected[span]);
      EXPECT_GT(expected[span].size(), span == 60 ? 300u : 6u);
    }
  }
}

}  // namespace

namespace {

// Three devices with two old hours, a recent minute and a minute between;
// another host's alike. With keep_summaries the writer deletes this host's
// spans that ended before the keeping, in batches smaller than one
// device's, between commits, and counts them; with keep_minute_summaries
// shorter, also the minutes between, their hours kept; every other span
// stays.
TEST(HistorySummaries, SummariesPastTheirKeepingAreDeletedInSmallBatchesBetweenCommits) {
  const TimeZoneScope zone("Europe/Berlin");
  constexpr std::int64_t kDay = 86400;
  const struct {
    std::optional<std::int64_t> minute_days;
    std::uint64_t deleted;  // of the three devices
  } cases[] = {
      {std::nullopt, 3 * (120 + 2)},
      {10, 3 * (120 + 2 + 1)},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.minute_days.value_or(0));
    ScratchDirectory dir;
    const std::string path = dir.File("history.db");
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr)) / 60 * 60;
    const std::int64_t old_hours = (now - 40 * kDay) / 3600 * 3600;
    for (const std::string host : {"other", "desk"}) {
      const auto store = loophost::OpenHistoryForWriting(path, host);
      store->Begin(100);
      for (const std::int64_t from : {old_hours, now - 20 * kDay, now - 120})
        for (std::int64_t at = from; at < from + (from == old_hours ? 7200 : 60); at += 5)
          for (const unsigned data_id : {1001u, 1002u, 1003u}) {
            const std::vector<unsigned char> record = Record(at);
            store->AddHistory(ReceivedRecord(data_id, "zelk_loop_t_b", record.data(), 39));
          }
      store->Commit();
    }
    const std::string old = "start_seconds + span <= CASE span WHEN 60 THEN " +
                            std::to_string(now - one.minute_days.value_or(30) * kDay) + " ELSE " +
                            std::to_string(now - 30 * kDay) + " END";
    const std::vector<std::string> kept = SummaryRows(
        path, "SELECT host, data_id, span, start_seconds FROM summaries WHERE host = 'other' OR NOT (" + old +
                  ") ORDER BY 1, 2, 3, 4");
    const std::vector<std::string> to_delete =
        SummaryRows(path, "SELECT count(*) FROM summaries WHERE host = 'desk' AND " + old);
    EXPECT_EQ(to_delete, std::vector<std::string>{std::to_string(one.deleted) + "|"});

    std::shared_ptr<loophost::HistoryStore> store = loophost::OpenHistoryForWriting(path, "desk");
    loophost::HostCounters counters;
    loophost::HistoryWriter::Limits limits;
    limits.keep_summaries = std::chrono::seconds(30 * kDay);
    if (one.minute_days) limits.keep_minute_summaries = std::chrono::seconds(*one.minute_days * kDay);
    limits.delete_batch = 50;
    {
      loophost::HistoryWriter writer(store, counters, limits);
      // Wakes the writer; in the open minute, so it closes no span.
      const std::vector<unsigned char> record = Record(now - 115);
      writer.AddHistory(ReceivedRecord(1001, "zelk_loop_t_b", record.data(), 39));
      ASSERT_TRUE(WaitUntil([&] { return counters.summaries_deleted >= one.deleted; },
                            std::chrono::seconds(20), std::chrono::milliseconds(10)));
      writer.Flush();
    }
    EXPECT_EQ(counters.summaries_deleted, one.deleted);
    EXPECT_EQ(counters.history_deleted, 0u);
    EXPECT_EQ(
        SummaryRows(path, "SELECT host, data_id, span, start_seconds FROM summaries ORDER BY 1, 2, 3, 4"),
        kept);
  }
}

}  // namespace

namespace {

// A version-4 file kept the min's and max's records as instants: the
// writer's migration makes them offsets from the span's start, every
// summary otherwise as it was and the raw rows untouched.
TEST(HistorySummaries, AVersionFourFileKeepsItsSummariesWithTheTimesAsOffsets) {
  const TimeZoneScope zone("Europe/Berlin");
  ScratchDirectory dir;
  const std::string path = dir.File("history.db");
  WriteTwoDevices(path, kAutumn - 600, kAutumn + 3700);
  const std::string all =
      "SELECT * FROM (" + SummarySql(60) + ") UNION ALL SELECT * FROM (" + SummarySql(3600) + ")";
  const std::string raw =
      "SELECT id, data_id, record_seconds, stored_seconds, ai_22199 FROM history ORDER BY id";
  const std::vector<std::string> summaries = SummaryRows(path, all);
  const std::vector<std::string> rows = SummaryRows(path, raw);
  ASSERT_GT(summaries.size(), 2u * 60 * 7);
  {
    loophost::SqliteDatabase db(path, loophost::SqliteDatabase::Mode::kReadWriteCreate);
    std::string to_instants;
    for (unsigned k = 0; k < loophost::kValueCount; ++k)
      for (unsigned stat = loophost::kFirstSummaryOffset; stat < loophost::kSummaryStats; ++stat) {
        const std::string instant = loophost::SummaryInstantColumn(k, stat);
        to_instants += "ALTER TABLE summaries RENAME COLUMN " + loophost::SummaryColumn(k, stat) + " TO " +
                       instant + "; UPDATE summaries SET " + instant + " = " + instant + " + start_seconds;";
      }
    db.Execute((to_instants + "DROP TABLE points; PRAGMA user_version = 4").c_str());
  }
  loophost::OpenHistoryForWriting(path, "desk").reset();
  EXPECT_EQ(SummaryRows(path, "PRAGMA user_version"), std::vector<std::string>{"5|"});
  EXPECT_EQ(SummaryRows(path, all), summaries);
  EXPECT_EQ(SummaryRows(path, raw), rows);
  EXPECT_EQ(SummaryRows(path,
                        "SELECT min(ai_22199_min_offset) >= 0, max(ai_22199_max_offset) < 60"
                        " FROM summaries WHERE span = 60"),
            std::vector<std::string>{"1|1|"});
}

}  // namespace
