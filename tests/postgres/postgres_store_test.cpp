#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "history/span_lines.h"
#include "history/summary_sql.h"
#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "host_program/history/postgres/postgres_schema.h"
#include "host_program/history/sqlite/sqlite_handle.h"
#include "host_program/history/summaries/summaries.h"
#include "host_program/record/record_decoding.h"
#include "host_program/report/report_data.h"
#include "host_program/text/local_time.h"
#include "joining_thread.h"
#include "known_history.h"
#include "points_round_trip.h"
#include "postgres_test.h"
#include "received_record.h"
#include "scratch_directory.h"
#include "time_zone.h"

namespace {

using loophost::HistoryStore;
using loophost::OpenHistoryForReading;
using loophost::OpenHistoryForWriting;

const float kValues[7] = {1.5f, -2.25f, 1013.125f, 0.0f, 65.5f, -40.75f, 1.0e6f};

void AddRecord(HistoryStore& store, unsigned data_id, std::int64_t time) {
  const std::vector<unsigned char> record = LoopRecordBytes(data_id, kValues, time);
  store.AddHistory(
      ReceivedRecord(data_id, "zelk_loop_t_b", record.data(), static_cast<unsigned>(record.size())));
}

loophost::AlarmEntry ChangeReport(unsigned data_id, float value) {
  loophost::AlarmEntry alarm;
  alarm.kind = "change_report";
  alarm.data_id = data_id;
  alarm.model = "zelk_loop_t_b";
  alarm.signal = "loop_input_1";
  alarm.value = value;
  return alarm;
}

const unsigned char kOdd[3] = {1, 2, 3};  // not a record

using PostgresStore = PostgresTest;

// What turns this version's database into one of version 2: the
// summaries' times of min and max as instants, and no points.
std::string VersionTwoSql() {
  std::string sql;
  for (unsigned k = 0; k < loophost::kValueCount; ++k)
    for (unsigned stat = loophost::kFirstSummaryOffset; stat < loophost::kSummaryStats; ++stat) {
      const std::string instant = loophost::SummaryInstantColumn(k, stat);
      sql += "ALTER TABLE summaries RENAME COLUMN " + loophost::SummaryColumn(k, stat) + " TO " + instant +
             "; ALTER TABLE summaries ALTER COLUMN " + instant + " TYPE bigint USING " + instant +
             " + start_seconds;";
    }
  return sql + " DROP TABLE points; UPDATE loophost_schema SET version = 2";
}

TEST_F(PostgresStore, EntriesReadBackAsWrittenAndTheSameDataIdOnTwoHostsStaysApart) {
  const std::int64_t time = static_cast<std::int64_t>(std::time(nullptr)) - 60;
  {
    const auto a = OpenHistoryForWriting(uri_, "host-a");
    const auto b = OpenHistoryForWriting(uri_, "host-b");
    a->Begin(100);
    AddRecord(*a, 1001, time);
    AddRecord(*a, 1001, time + 5);
    a->AddAlarm(ChangeReport(1001, 20.5f));
    a->Commit();
    AddRecord(*b, 1001, time + 10);
    const unsigned char odd[3] = {1, 2, 3};  // not a record: no time, no values
    b->AddHistory(ReceivedRecord(1002, "other", odd, sizeof odd));
    b->AddAlarm(ChangeReport(1001, -3.25f));
  }
  const auto reader = OpenHistoryForReading(uri_);
  const std::vector<loophost::HistoryEntry> all = reader->History({});
  ASSERT_EQ(all.size(), 4u);
  const std::vector<unsigned char> first = LoopRecordBytes(1001, kValues, time);
  EXPECT_EQ(all[0].host, "host-a");
  EXPECT_EQ(all[0].data_id, 1001u);
  EXPECT_EQ(all[0].model, "zelk_loop_t_b");
  EXPECT_EQ(all[0].record, std::string(first.begin(), first.end()));
  EXPECT_EQ(all[0].record_time, loophost::LocalTextWithOffset(time));
  EXPECT_EQ(all[0].record_seconds, time);
  EXPECT_EQ(all[2].host, "host-b");
  EXPECT_EQ(all[3].record, std::string("\x01\x02\x03", 3));
  EXPECT_FALSE(all[3].record_time);

  // The value columns hold the float32 values exactly, for any SQL tool.
  const auto values = server_->Query("history",
                                     "SELECT ai_22199, ai_22202, ai_22205, ai_22217"
                                     " FROM history ORDER BY id LIMIT 1");
  EXPECT_EQ(values.at(0), (std::vector<std::string>{"1.5", "-2.25", "1013.125", "1e+06"}));
  EXPECT_EQ(Count("SELECT count(*) FROM history WHERE ai_22199 IS NULL"), 1);

  loophost::EntryFilter host_b;
  host_b.host = "host-b";
  host_b.data_id = 1001;
  const auto b_history = reader->History(host_b);
  ASSERT_EQ(b_history.size(), 1u);
  EXPECT_EQ(b_history[0].record_time, loophost::LocalTextWithOffset(time + 10));
  const auto b_alarms = reader->Alarms(host_b);
  ASSERT_EQ(b_alarms.size(), 1u);
  EXPECT_EQ(b_alarms[0].value, -3.25);
  EXPECT_EQ(b_alarms[0].host, "host-b");
  EXPECT_FALSE(b_alarms[0].message);

  loophost::EntryFilter range;
  range.from = time + 5;
  range.to = time + 10;
  EXPECT_EQ(reader->History(range).size(), 2u);
  loophost::EntryFilter last;
  last.last = 2;
  const auto last_two = reader->History(last);
  ASSERT_EQ(last_two.size(), 2u);
  EXPECT_LT(last_two[0].id, last_two[1].id);
  EXPECT_EQ(last_two[1].data_id, 1002u);
}

// Berlin's clock goes back at 2026-10-25 01:00:00Z: a record stamped 02:30
// local then is stored long after, so its later meaning is kept and noted;
// a reader in New York sees the same instants in its own time.
TEST_F(PostgresStore, ARecordTimeTheClockRepeatsIsNotedAndReadTheSameInAnotherZone) {
  constexpr std::int64_t kAutumn = 1792890000;
  {
    const TimeZoneScope berlin("Europe/Berlin");
    const auto store = OpenHistoryForWriting(uri_, "host-a");
    AddRecord(*store, 1, kAutumn + 1800);
    AddRecord(*store, 1, kAutumn + 7200);
  }
  const TimeZoneScope new_york("America/New_York");
  const auto history = OpenHistoryForReading(uri_)->History({});
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].record_seconds, kAutumn + 1800);
  EXPECT_EQ(history[0].record_time, "2026-10-24 21:30:00-04:00");
  EXPECT_EQ(history[0].record_time_note, "ambiguous");
  EXPECT_EQ(history[1].record_time, "2026-10-24 23:00:00-04:00");
  EXPECT_FALSE(history[1].record_time_note);
  EXPECT_EQ(Count("SELECT count(*) FROM history WHERE record_time_note = 'ambiguous'"
                  " AND record_time = to_timestamp(" +
                  std::to_string(kAutumn + 1800) + ")"),
            1);
}

// A version-1 database (before the notes) is read as it is and brought to
// version 2 by the first writer, its entries kept.
TEST_F(PostgresStore, AVersionOneDatabaseIsReadAndMigratedForWriting) {
  {
    const auto old_writer = OpenHistoryForWriting(uri_, "host-a");
    AddRecord(*old_writer, 1, 1797841860);
    AddRecord(*old_writer, 1, 1797841860 + 120);
  }
  server_->Query("history",
                 "DELETE FROM summaries; ALTER TABLE history DROP COLUMN record_time_note;"
                 " DROP TABLE summaries; DROP TABLE summary_backfill; DROP TABLE points;"
                 " UPDATE loophost_schema SET version = 1");
  const auto old = OpenHistoryForReading(uri_)->History({});
  ASSERT_EQ(old.size(), 2u);
  EXPECT_FALSE(old[0].record_time_note);
  EXPECT_EQ(old[0].record_seconds, 1797841860);
  const auto writer = OpenHistoryForWriting(uri_, "host-a");
  AddRecord(*writer, 2, 1797841865);
  EXPECT_EQ(Count("SELECT max(version) FROM loophost_schema"), loophost::kPostgresSchemaVersion);
  // The old entries' hour is summarised afterwards, as the writer does
  // between commits: the minute before the last entry's (which is summarised
  // as a new one's would be).
  EXPECT_EQ(Count("SELECT count(*) FROM summary_backfill"), 1);
  writer->Begin(100);
  EXPECT_TRUE(writer->BackfillSummaries());
  EXPECT_FALSE(writer->BackfillSummaries());
  writer->Commit();
  EXPECT_EQ(Count("SELECT count(*) FROM summaries WHERE data_id = 1 AND span = 60"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM loophost_schema"), 1);
  const auto all = OpenHistoryForReading(uri_)->History({});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].record_seconds, 1797841860);
  EXPECT_EQ(all[2].record_seconds, 1797841865);
}

TEST_F(PostgresStore, PointsReadBackAsWrittenOneRowPerHostDeviceAndInput) { ExpectPointsRoundTrip(uri_); }

// A version-2 database (before the points) is read as it is, without
// points, and brought to version 3 by the first writer, its entries kept.
TEST_F(PostgresStore, AVersionTwoDatabaseGainsThePointsTable) {
  OpenHistoryForWriting(uri_, "host-a")->AddHistory(ReceivedRecord(1, "zelk_loop_t_b", kOdd, sizeof kOdd));
  server_->Query("history", VersionTwoSql());
  EXPECT_TRUE(OpenHistoryForReading(uri_)->Points({}).empty());
  {
    const auto writer = OpenHistoryForWriting(uri_, "host-a");
    loophost::PointEntry point;
    point.data_id = 1;
    point.input = 22199;
    point.name = "Supply temperature";
    point.read_seconds = 1797841860;
    writer->PutPoint(point);
  }
  EXPECT_EQ(Count("SELECT max(version) FROM loophost_schema"), 3);
  EXPECT_EQ(Count("SELECT count(*) FROM loophost_schema"), 1);
  EXPECT_EQ(OpenHistoryForReading(uri_)->History({}).size(), 1u);
  const auto points = OpenHistoryForReading(uri_)->Points({});
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].host, "host-a");
  EXPECT_EQ(points[0].name, "Supply temperature");
  EXPECT_FALSE(points[0].unit);
}

// A version-2 database kept the summaries' min and max times as instants:
// migrating makes them offsets from the span's start, the rest as it was.
TEST_F(PostgresStore, AVersionTwoDatabaseKeepsItsSummariesWithTheTimesAsOffsets) {
  {
    const auto store = OpenHistoryForWriting(uri_, "host-a");
    store->Begin(100);
    for (std::int64_t at = 1797841800; at <= 1797841800 + 3700; at += 20) {
      float values[7];
      for (unsigned k = 0; k < 7; ++k)
        values[k] = static_cast<float>(k + std::cos(static_cast<double>(at) * 0.05 + k));
      const std::vector<unsigned char> record = LoopRecordBytes(1, values, at);
      store->AddHistory(
          ReceivedRecord(1, "zelk_loop_t_b", record.data(), static_cast<unsigned>(record.size())));
    }
    store->Commit();
  }
  const std::string all = "SELECT * FROM (" + SummarySql(60) + ") AS minutes UNION ALL SELECT * FROM (" +
                          SummarySql(3600) + ") AS hours";
  const auto summaries = server_->Query("history", all);
  ASSERT_GT(summaries.size(), 60u * 7);
  server_->Query("history", VersionTwoSql());
  OpenHistoryForWriting(uri_, "host-a").reset();
  EXPECT_EQ(Count("SELECT max(version) FROM loophost_schema"), 3);
  EXPECT_EQ(server_->Query("history", all), summaries);
  EXPECT_EQ(server_->Query("history",
                           "SELECT min(ai_22199_min_offset) >= 0, max(ai_22199_max_offset) BETWEEN 1 AND 59"
                           " FROM summaries WHERE span = 60"),
            (std::vector<std::vector<std::string>>{{"t", "t"}}));
}

// Deleting past the keeping: the host's own oldest entries, a batch at a
// time, between inserts of the same transaction too.
TEST_F(PostgresStore, DeletesTheHostsOldestEntriesStoredBeforeTheCutoffABatchAtATime) {
  const auto a = OpenHistoryForWriting(uri_, "host-a");
  const auto b = OpenHistoryForWriting(uri_, "host-b");
  a->Begin(100);
  for (unsigned n = 1; n <= 5; ++n) AddRecord(*a, n, 1797841860);
  a->Commit();
  AddRecord(*b, 9, 1797841860);
  server_->Query("history",
                 "UPDATE history SET stored_at = stored_at - interval '40 days'"
                 " WHERE data_id <= 3 OR host = 'host-b'");
  const std::int64_t cutoff = static_cast<std::int64_t>(std::time(nullptr)) - 30 * 86400;
  a->Begin(100);
  AddRecord(*a, 6, 1797841860);
  EXPECT_EQ(a->DeleteHistoryBefore(cutoff, 2), 2u);
  AddRecord(*a, 7, 1797841860);
  a->Commit();
  a->Begin(100);
  EXPECT_EQ(a->DeleteHistoryBefore(cutoff, 2), 1u);
  EXPECT_EQ(a->DeleteHistoryBefore(cutoff, 2), 0u);
  a->Commit();
  EXPECT_EQ(Count("SELECT count(*) FROM history WHERE host = 'host-a'"), 4);
  EXPECT_EQ(Count("SELECT min(data_id) FROM history WHERE host = 'host-a'"), 4);
  EXPECT_EQ(Count("SELECT count(*) FROM history WHERE host = 'host-b'"), 1);
}

// The same entries into PostgreSQL and into an SQLite file (whose
// summaries another test holds to SQL aggregates of its rows): the same
// summaries, across Berlin's autumn change, a gap and NaN values, with
// transactions that begin a minute rolled back and sent again.
TEST_F(PostgresStore, KeepsTheSameMinuteAndHourSummariesAsTheSqliteStore) {
  constexpr std::int64_t kAutumn = 1792890000;
  const TimeZoneScope berlin("Europe/Berlin");
  ScratchDirectory dir;
  const auto postgres = OpenHistoryForWriting(uri_, "desk");
  const auto sqlite = OpenHistoryForWriting(dir.File("history.db"), "desk");
  std::vector<std::int64_t> times;
  for (std::int64_t at = kAutumn - 2400; at <= kAutumn + 3000; at += 5)
    if (at < kAutumn + 600 || at >= kAutumn + 900) times.push_back(at);
  times.push_back(kAutumn + 7200);  // closes the spans before it
  for (std::size_t i = 0; i < times.size(); i += 30) {
    for (int attempt = times[i] % 60 == 0 ? 0 : 1; attempt < 2; ++attempt) {
      for (HistoryStore* store : {postgres.get(), sqlite.get()}) {
        store->Begin(100);
        for (std::size_t j = i; j < std::min(times.size(), i + 30); ++j) {
          float values[7];
          for (unsigned k = 0; k < 7; ++k)
            values[k] = static_cast<float>(10 * k + std::cos(static_cast<double>(times[j]) * 0.02 + k));
          if (times[j] % 45 == 0) values[2] = std::nanf("");
          const std::vector<unsigned char> record = LoopRecordBytes(7, values, times[j]);
          store->AddHistory(
              ReceivedRecord(7, "zelk_loop_t_b", record.data(), static_cast<unsigned>(record.size())));
        }
        if (attempt == 0)
          store->Rollback();
        else
          store->Commit();
      }
    }
  }
  // Both as a row per span and input: host, data_id, start_seconds, input
  // and the six figures, minute spans then hour spans.
  std::vector<std::vector<std::string>> in_postgres;
  for (const std::int64_t span : {60, 3600})
    for (auto& one : server_->Query("history", SummarySql(span))) in_postgres.push_back(one);
  loophost::SqliteDatabase db(dir.File("history.db"), loophost::SqliteDatabase::Mode::kReadOnly);
  loophost::SqliteStatement select(
      db,
      ("SELECT * FROM (" + SummarySql(60) + ") UNION ALL SELECT * FROM (" + SummarySql(3600) + ")").c_str());
  std::size_t row = 0;
  for (; select.Step(); ++row) {
    ASSERT_LT(row, in_postgres.size());
    const std::vector<std::string>& other = in_postgres[row];
    SCOPED_TRACE(::testing::PrintToString(other));
    EXPECT_EQ(other[0], select.Text(0));
    for (int column = 1; column < 10; ++column) {
      if (select.IsNull(column)) {
        EXPECT_EQ(other[static_cast<std::size_t>(column)], "") << column;
      } else if (column == 7) {
        EXPECT_NEAR(std::stod(other[7]), select.Real(7), 1e-9 * std::fabs(select.Real(7)));
      } else if (column == 5 || column == 6) {  // real: the float32 value, in its shortest text
        EXPECT_EQ(std::stof(other[static_cast<std::size_t>(column)]),
                  static_cast<float>(select.Real(column)));
      } else {
        EXPECT_EQ(std::stod(other[static_cast<std::size_t>(column)]), select.Real(column)) << column;
      }
    }
  }
  EXPECT_EQ(row, in_postgres.size());
  EXPECT_GT(row, 45u * 7u);  // the repeated hour falls on the later one
}

// Opened anew 50 minutes into an hour, each store summarises that hour
// as the fold of its raw rows in storing order, to the last bit of the
// sum: whether the hour was folded between commits (devices 1 and 2,
// with rolled back transactions between) or closed in the first
// transaction after the opening (device 3).
TEST_F(PostgresStore, AnHourOpenAtARestartIsSummarisedAsItsRawRowsInBothStores) {
  constexpr std::int64_t kHour = 1797840000;
  const TimeZoneScope berlin("Europe/Berlin");
  ScratchDirectory dir;
  const auto add = [](HistoryStore& store, unsigned devices, std::int64_t from, std::int64_t to) {
    store.Begin(100);
    for (std::int64_t at = kHour + from; at <= kHour + to; at += 5)
      for (unsigned data_id = 1; data_id <= devices; ++data_id) {
        float values[7];
        for (unsigned k = 0; k < 7; ++k)
          values[k] = static_cast<float>(std::round(4 * std::sin(at * 0.013 + k + data_id)) / 4 + 0.1 * k);
        if ((at + data_id) % 35 == 0) values[2] = std::nanf("");
        const std::vector<unsigned char> record = LoopRecordBytes(data_id, values, at);
        store.AddHistory(
            ReceivedRecord(data_id, "zelk_loop_t_b", record.data(), static_cast<unsigned>(record.size())));
      }
  };
  for (const std::string& where : {uri_, dir.File("history.db")}) {
    SCOPED_TRACE(where);
    {
      const auto store = OpenHistoryForWriting(where, "desk");
      add(*store, 3, -600, 2995);
      store->Commit();
    }
    const auto store = OpenHistoryForWriting(where, "desk");
    for (const auto& [from, to] : {std::pair{3000, 3010}, {3015, 3300}, {3305, 3700}}) {
      add(*store, to < 3600 ? 2 : 3, from, to);
      store->Rollback();
      add(*store, to < 3600 ? 2 : 3, from, to);
      store->Commit();
    }
    const auto reader = OpenHistoryForReading(where);
    std::map<unsigned, loophost::SummaryBuilder> folded;
    for (const loophost::HistoryEntry& entry : reader->History({}))
      if (*entry.record_seconds >= kHour && *entry.record_seconds < kHour + 3600) {
        const auto record =
            loophost::DecodeRecord(reinterpret_cast<const unsigned char*>(entry.record.data()),
                                   static_cast<unsigned>(entry.record.size()));
        folded[entry.data_id].Add(*entry.record_seconds, loophost::StoredValuesOf(record->values));
      }
    ASSERT_EQ(folded.size(), 3u);
    for (const auto& [data_id, summary] : folded) {
      SCOPED_TRACE(data_id);
      loophost::SummaryFilter filter;
      filter.host = "desk";
      filter.data_id = data_id;
      filter.span = 3600;
      filter.first_start = filter.last_start = kHour;
      std::vector<loophost::SpanSummary> stored;
      reader->VisitSummaries(filter, [&](loophost::SpanSummary&& one) { stored.push_back(one); });
      ASSERT_EQ(stored.size(), 1u);
      for (unsigned k = 0; k < loophost::kValueCount; ++k) {
        const loophost::InputSummary& want = summary.Inputs()[k];
        const loophost::InputSummary& got = stored[0].inputs[k];
        EXPECT_EQ(got.count, want.count) << k;
        if (want.count == 0) continue;
        EXPECT_EQ(got.min, want.min) << k;
        EXPECT_EQ(got.max, want.max) << k;
        EXPECT_EQ(got.Mean(), want.Mean()) << k;
        EXPECT_EQ(got.min_seconds, want.min_seconds) << k;
        EXPECT_EQ(got.max_seconds, want.max_seconds) << k;
      }
    }
  }
}

// The same entries in both stores read back as the same spans, the stored
// summaries and the open span together, and as the SQL aggregates of the
// raw rows; the devices are found the same along the index.
TEST_F(PostgresStore, ReadsTheSameSpansAndDevicesAsTheSqliteStore) {
  constexpr std::int64_t kStart = 1766300400;  // an hour's start
  const TimeZoneScope berlin("Europe/Berlin");
  ScratchDirectory dir;
  const std::string path = dir.File("history.db");
  for (const char* host : {"yard", "desk"}) {
    const auto postgres = OpenHistoryForWriting(uri_, host);
    const auto sqlite = OpenHistoryForWriting(path, host);
    for (HistoryStore* store : {postgres.get(), sqlite.get()}) {
      store->Begin(100);
      for (std::int64_t at = kStart + 3; at < kStart + 4500; at += 5) {
        if (at >= kStart + 1000 && at < kStart + 1300) continue;
        float values[7];
        for (unsigned k = 0; k < 7; ++k) values[k] = static_cast<float>(10 * k + std::sin(at * 0.013 + k));
        if (at % 35 == 3) values[2] = std::nanf("");
        const std::vector<unsigned char> record = LoopRecordBytes(7, values, at);
        store->AddHistory(
            ReceivedRecord(7, "zelk_loop_t_b", record.data(), static_cast<unsigned>(record.size())));
        if (at % 600 == 3) AddRecord(*store, 9, at);
      }
      store->Commit();
    }
  }
  const auto postgres = OpenHistoryForReading(uri_);
  const auto sqlite = OpenHistoryForReading(path);
  const auto names = [](loophost::HistoryReader& store) {
    std::vector<std::string> found;
    for (const loophost::HistoryDevice& device : store.Devices({}))
      found.push_back(device.host + "/" + std::to_string(device.data_id) +
                      (device.summarised ? "" : " waiting"));
    return found;
  };
  EXPECT_EQ(names(*postgres), (std::vector<std::string>{"desk/7", "desk/9", "yard/7", "yard/9"}));
  EXPECT_EQ(names(*sqlite), names(*postgres));
  loophost::EntryFilter range;
  range.from = kStart + 97;
  range.to = kStart + 4000;
  for (const loophost::EntryFilter& one : {loophost::EntryFilter{}, range})
    for (const std::int64_t span : {60, 3600}) {
      SCOPED_TRACE(span);
      const std::vector<std::string> read = ReadSpanLines(*postgres, {"desk", 7, true}, one, span);
      EXPECT_EQ(read, ReadSpanLines(*sqlite, {"desk", 7, true}, one, span));
      EXPECT_EQ(read, AggregateSpanLines(path, "desk", 7, span, one));
      EXPECT_GT(read.size(), span == 60 ? 60u * 7u : 7u);
    }
  // A device whose raw entries are all past keeping is still found by its summaries.
  server_->Query("history", "DELETE FROM history WHERE host = 'desk' AND data_id = 9");
  loophost::SqliteDatabase(path, loophost::SqliteDatabase::Mode::kReadWriteCreate)
      .Execute("DELETE FROM history WHERE host = 'desk' AND data_id = 9");
  for (loophost::HistoryReader* store : {postgres.get(), sqlite.get()}) {
    EXPECT_EQ(names(*store), (std::vector<std::string>{"desk/7", "desk/9", "yard/7", "yard/9"}));
    loophost::EntryFilter desk;
    desk.host = "desk";
    desk.data_id = 9;
    ASSERT_EQ(store->Devices(desk).size(), 1u);
  }
}

// Summaries past their keeping, in both stores alike: spans that ended by
// their span length's cutoff go, to the second, each device's oldest
// first, at most a batch a call, the walk through the devices going on at
// the next call; another host's stay. First both lengths by one cutoff,
// then the minutes by a later one while the hours stay.
TEST_F(PostgresStore, DeletesTheSameSummariesAsTheSqliteStorePastTheCutoffABatchAtATime) {
  constexpr std::int64_t kHour = 1797840000;  // on the hour
  ScratchDirectory dir;
  const auto postgres = OpenHistoryForWriting(uri_, "desk");
  const auto sqlite = OpenHistoryForWriting(dir.File("history.db"), "desk");
  const auto other = OpenHistoryForWriting(uri_, "other");
  for (HistoryStore* store : {postgres.get(), sqlite.get(), other.get()}) {
    store->Begin(100);
    for (std::int64_t at = kHour; at <= kHour + 3 * 3600; at += 30)
      for (const unsigned data_id : {1u, 2u}) AddRecord(*store, data_id, at);
    store->Commit();
  }
  const std::string kept =
      "SELECT data_id, span, start_seconds FROM summaries WHERE host = 'desk'"
      " ORDER BY 1, 2, 3";
  const long long all = Count("SELECT count(*) FROM summaries WHERE host = 'desk'");
  const struct {
    loophost::SummaryCutoffs cutoffs;
    std::uint64_t deleted;  // of the two devices
  } stages[] = {
      // The minutes up to kHour + 1:30 and the first hour ended by then: 90 + 1 of each device.
      {{kHour + 5400, kHour + 5400}, 2 * (90 + 1)},
      // 60 minutes more; the second hour, ended by kHour + 2:00, stays.
      {{kHour + 9000, kHour + 7199}, 2 * 60},
  };
  std::uint64_t gone = 0;
  for (const auto& stage : stages) {
    SCOPED_TRACE(stage.cutoffs.minutes);
    for (HistoryStore* store : {postgres.get(), sqlite.get()}) {
      std::uint64_t deleted = 0;
      std::vector<std::uint64_t> batches;
      for (int call = 0; call < 100; ++call) {
        store->Begin(100);
        const loophost::SummaryDeletion step = store->DeleteSummariesBefore(stage.cutoffs, 40);
        store->Commit();
        EXPECT_LE(step.deleted, 40u);
        deleted += step.deleted;
        batches.push_back(step.deleted);
        if (!step.more) break;
      }
      EXPECT_EQ(deleted, stage.deleted) << ::testing::PrintToString(batches);
      EXPECT_GT(batches.size(), 3u);
    }
    gone += stage.deleted;
    EXPECT_EQ(Count("SELECT count(*) FROM summaries WHERE host = 'desk'"),
              all - static_cast<long long>(gone));
    EXPECT_EQ(Count("SELECT min(start_seconds) FROM summaries WHERE host = 'desk' AND span = 60"),
              stage.cutoffs.minutes);
    EXPECT_EQ(Count("SELECT min(start_seconds) FROM summaries WHERE host = 'desk' AND span = 3600"),
              kHour + 3600);
  }
  EXPECT_EQ(Count("SELECT count(*) FROM summaries WHERE host = 'other'"), all);
  const auto in_postgres = server_->Query("history", kept);
  loophost::SqliteDatabase db(dir.File("history.db"), loophost::SqliteDatabase::Mode::kReadOnly);
  loophost::SqliteStatement select(db, kept.c_str());
  std::vector<std::vector<std::string>> rows;
  while (select.Step()) rows.push_back({select.Text(0), select.Text(1), select.Text(2)});
  EXPECT_EQ(rows, in_postgres);
}

TEST_F(PostgresStore, ATransactionWhoseAcknowledgementWasLostIsNotWrittenTwice) {
  const auto store = OpenHistoryForWriting(uri_, "host-a");
  const std::int64_t time = static_cast<std::int64_t>(std::time(nullptr));
  store->Begin(100);
  AddRecord(*store, 1, time);
  AddRecord(*store, 2, time);
  store->AddAlarm(ChangeReport(1, 1.0f));
  store->Commit();
  // As the writer does after a failure it cannot tell from a lost
  // acknowledgement: the same entries again, in the same order, and one more.
  store->Rollback();
  store->Begin(100);
  AddRecord(*store, 1, time);
  AddRecord(*store, 2, time);
  store->AddAlarm(ChangeReport(1, 1.0f));
  AddRecord(*store, 3, time);
  store->Commit();
  EXPECT_EQ(Count("SELECT count(*) FROM history"), 3);
  EXPECT_EQ(Count("SELECT count(*) FROM alarms"), 1);
  EXPECT_EQ(Count("SELECT count(DISTINCT (run_id, sequence)) FROM history"), 3);
}

TEST_F(PostgresStore, HostsStartingAtOnceCreateTheSchemaOnce) {
  constexpr int kHosts = 8;
  std::vector<JoiningThread> hosts;
  std::vector<std::string> errors(kHosts);
  for (int i = 0; i < kHosts; ++i)
    hosts.emplace_back([&, i] {
      try {
        AddRecord(*OpenHistoryForWriting(uri_, "host-" + std::to_string(i)), 7, 0);
      } catch (const std::exception& error) {
        errors[i] = error.what();
      }
    });
  for (JoiningThread& host : hosts) host.Join();
  for (const std::string& error : errors) EXPECT_EQ(error, "");
  EXPECT_EQ(Count("SELECT count(*) FROM loophost_schema"), 1);
  EXPECT_EQ(Count("SELECT count(DISTINCT host) FROM history"), kHosts);
}

// The schema check waits on a lock another session holds for longer than
// one lock_timeout (a host still migrating, on a loaded server) and the
// start goes on once it is released.
TEST_F(PostgresStore, AStartOutlastsASchemaLockHeldLongerThanOneLockTimeout) {
  OpenHistoryForWriting(uri_, "host-a");
  const std::unique_ptr<PGconn, decltype(&PQfinish)> holder(PQconnectdb(uri_.c_str()), &PQfinish);
  PQclear(PQexec(holder.get(), "BEGIN; LOCK TABLE loophost_schema IN ACCESS EXCLUSIVE MODE"));
  JoiningThread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    PQclear(PQexec(holder.get(), "COMMIT"));
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_NO_THROW(AddRecord(*OpenHistoryForWriting(uri_, "host-b"), 7, 0));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  release.Join();
  EXPECT_EQ(Count("SELECT count(DISTINCT host) FROM history"), 1);
}

TEST_F(PostgresStore, TheReportReadsAPostgresHistoryAsItReadsAFile) {
  const KnownHistory known = WriteKnownHistory(uri_);
  const auto store = OpenHistoryForReading(uri_);
  const std::vector<loophost::DeviceReport> reports = loophost::ReadDeviceReports(*store, {});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].data_id, KnownHistory::kDataId);
  EXPECT_EQ(reports[0].series.records, static_cast<std::size_t>(KnownHistory::kRecords));
  EXPECT_EQ(reports[0].series.gaps.size(), 1u);
  EXPECT_EQ(reports[0].alarms.raised + reports[0].alarms.cleared + reports[0].alarms.change_reports, 3u);
}

}  // namespace
