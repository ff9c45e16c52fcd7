#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "host_program/history/sqlite/sqlite_handle.h"
#include "loop_record.h"
#include "postgres_test.h"
#include "received_record.h"
#include "scratch_directory.h"
#include "time_zone.h"

// The same steps against the PostgreSQL store and the SQLite store, each
// seen after every step through a reader of its own (what is committed):
// both show the same rows at the same moments.

namespace {

using loophost::HistoryReader;
using loophost::HistoryStore;

constexpr std::int64_t kHour = 1797840000;  // on the hour
constexpr std::int64_t kAutumn = 1792890000;  // Berlin's clock goes back an hour from here

// One store under test, and SQL run on its database beside the store.
struct Target {
  HistoryStore& store;
  bool postgres;
  std::function<void(const std::string&)> execute;
};

std::vector<unsigned char> RecordAt(unsigned data_id, std::int64_t seconds) {
  float values[7];
  for (unsigned k = 0; k < 7; ++k) values[k] = static_cast<float>(10 * k) + static_cast<float>(seconds % 97) / 8;
  if (seconds % 90 == 0) values[3] = std::numeric_limits<float>::quiet_NaN();
  return LoopRecordBytes(data_id, values, seconds);
}

void Add(HistoryStore& store, unsigned data_id, std::int64_t seconds) {
  const std::vector<unsigned char> record = RecordAt(data_id, seconds);
  store.AddHistory(ReceivedRecord(data_id, "zelk_loop_t_b", record.data(), static_cast<unsigned>(record.size())));
}

// Entries from `from` to `to` every `every` seconds; returns how many.
std::int64_t AddEvery(HistoryStore& store, std::int64_t from, std::int64_t to, std::int64_t every) {
  std::int64_t added = 0;
  for (std::int64_t at = from; at <= to; at += every, ++added) Add(store, 7, at);
  return added;
}

loophost::AlarmEntry Alarm(const std::optional<std::string>& message) {
  loophost::AlarmEntry alarm;
  alarm.kind = "threshold";
  alarm.data_id = 7;
  alarm.model = "zelk_loop_t_b";
  alarm.signal = "001001001";
  alarm.message = message;
  return alarm;
}

std::string Optional(const std::optional<std::string>& text) { return text ? "'" + *text + "'" : "NULL"; }

template <typename T>
std::string Optional(const std::optional<T>& number) {
  return number ? std::to_string(*number) : "NULL";
}

std::string Hex(const std::string& bytes) {
  std::string hex;
  char two[3];
  for (const unsigned char byte : bytes) {
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  return hex;
}

// Every kind of row a reader gives, as text: the entries, alarms and points
// (without ids, which a rolled back PostgreSQL transaction uses up, and
// without the times of storing, which are each store's own), then each
// device's summaries.
std::vector<std::string> Seen(HistoryReader& reader) {
  std::vector<std::string> rows;
  for (const loophost::HistoryEntry& e : reader.History({}))
    rows.push_back("entry " + e.host + " " + std::to_string(e.data_id) + " " + e.model + " " +
                   Optional(e.record_time) + " " + Optional(e.record_seconds) + " " + Optional(e.record_time_note) +
                   " " + Hex(e.record) + (e.stored_at.empty() ? " no stored_at" : ""));
  for (const loophost::AlarmEntry& a : reader.Alarms({}))
    rows.push_back("alarm " + a.host + " " + a.kind + " " + std::to_string(a.data_id) + " " + a.model + " " +
                   a.signal + " " + Optional(a.signal_name) + " " + Optional(a.alarm_id) + " " + Optional(a.value) +
                   " " + Optional(a.value_text) + " " + Optional(a.message) + " " + Optional(a.active) + " " +
                   Optional(a.level) + " " + Optional(a.check_kind) + (a.stored_at.empty() ? " no stored_at" : ""));
  for (const loophost::PointEntry& p : reader.Points({}))
    rows.push_back("point " + p.host + " " + std::to_string(p.data_id) + " " + std::to_string(p.input) + " " +
                   Optional(p.name) + " " + Optional(p.unit) + " " + Optional(p.unit_number) + " " +
                   std::to_string(p.read_seconds) + " " + p.read_at);
  for (const loophost::HistoryDevice& device : reader.Devices({}))
    for (const std::int64_t span : loophost::kSummarySpans) {
      loophost::SummaryFilter filter;
      filter.host = device.host;
      filter.data_id = device.data_id;
      filter.span = span;
      reader.VisitSummaries(filter, [&](loophost::SpanSummary&& summary) {
        std::string row = "summary " + device.host + " " + std::to_string(device.data_id) + " " +
                          std::to_string(summary.span) + " " + std::to_string(summary.start);
        char input[160];
        for (const loophost::InputSummary& in : summary.inputs) {
          std::snprintf(input, sizeof input, " [%lld %.9g %.9g %.17g %lld %lld]", static_cast<long long>(in.count),
                        in.min, in.max, in.count ? in.Mean() : 0.0, static_cast<long long>(in.min_seconds),
                        static_cast<long long>(in.max_seconds));
          row += input;
        }
        rows.push_back(row);
      });
    }
  return rows;
}

std::size_t CountOf(const std::vector<std::string>& rows, const std::string& kind) {
  std::size_t count = 0;
  for (const std::string& row : rows) count += row.rfind(kind + " ", 0) == 0;
  return count;
}

// A transaction of entries at `times` and then an alarm the database
// refuses: the place of the entry the failure names, counted from the
// transaction's start (-1: nothing refused).
std::int64_t RefusedPlace(HistoryStore& store, const std::vector<std::int64_t>& times) {
  std::size_t adding = 0;
  try {
    store.Begin(100);
    for (; adding < times.size(); ++adding) Add(store, 7, times[adding]);
    store.AddAlarm(Alarm(std::string("refused")));
    ++adding;
    store.Commit();
    return -1;
  } catch (const loophost::StoreError& error) {
    store.Rollback();
    if (!error.Refused()) throw;
    return static_cast<std::int64_t>(error.Entry().value_or(adding));
  }
}

struct Step {
  const char* what;
  std::function<std::int64_t(Target&)> act;  // what it returns, the same in both stores
  std::int64_t result;
  std::size_t summaries;  // seen by a reader afterwards
  std::size_t entries;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const Case& one, std::ostream* out) { *out << one.name; }

const auto kBegin = [](Target& t) {
  t.store.Begin(100);
  return std::int64_t{0};
};
const auto kCommit = [](Target& t) {
  t.store.Commit();
  return std::int64_t{0};
};
const auto kRollback = [](Target& t) {
  t.store.Rollback();
  return std::int64_t{0};
};
// 18 entries over three minutes: the first two close.
const auto kThreeMinutes = [](Target& t) { return AddEvery(t.store, kHour, kHour + 170, 10); };

const Case kCases[] = {
    {"ATransactionsClosedSpansAppearAtItsCommit",
     {{"begin", kBegin, 0, 0, 0},
      {"three minutes", kThreeMinutes, 18, 0, 0},
      {"commit", kCommit, 0, 2, 18}}},
    {"ARollbackDropsTheSpansItClosedAndTheSameEntriesAgainGiveTheSameRows",
     {{"begin", kBegin, 0, 0, 0},
      {"three minutes", kThreeMinutes, 18, 0, 0},
      {"rollback", kRollback, 0, 0, 0},
      {"begin again", kBegin, 0, 0, 0},
      {"the same three minutes", kThreeMinutes, 18, 0, 0},
      {"commit", kCommit, 0, 2, 18}}},
    {"OutsideATransactionAClosedSpanIsWrittenAtOnce",
     {{"the first minute", [](Target& t) { return AddEvery(t.store, kHour, kHour, 1); }, 1, 0, 1},
      {"the next minute", [](Target& t) { return AddEvery(t.store, kHour + 60, kHour + 60, 1); }, 1, 1, 2},
      {"the next hour", [](Target& t) { return AddEvery(t.store, kHour + 3600, kHour + 3600, 1); }, 1, 3, 3}}},
    {"ADeletionInTheSameTransactionWritesTheSpansItClosedFirst",
     {{"begin", kBegin, 0, 0, 0},
      {"five minutes", [](Target& t) { return AddEvery(t.store, kHour, kHour + 300, 30); }, 11, 0, 0},
      {"delete the minutes ended by the third",
       [](Target& t) {
         const loophost::SummaryCutoffs cutoffs{kHour + 180, std::numeric_limits<std::int64_t>::min()};
         return static_cast<std::int64_t>(t.store.DeleteSummariesBefore(cutoffs, 100).deleted);
       },
       3, 0, 0},
      {"commit", kCommit, 0, 2, 11}}},
    {"ARefusedEntryIsToldByItsPlaceWhateverSpansItsTransactionClosed",
     {{"a constraint",
       [](Target& t) {
         t.execute(t.postgres ? "ALTER TABLE alarms ADD CONSTRAINT no_refused CHECK (message <> 'refused')"
                              : "CREATE TRIGGER no_refused BEFORE INSERT ON alarms WHEN NEW.message = 'refused'"
                                " BEGIN SELECT RAISE(ABORT, 'refused'); END");
         return std::int64_t{0};
       },
       0, 0, 0},
      {"three entries over three minutes, then the refused alarm",
       [](Target& t) { return RefusedPlace(t.store, {kHour, kHour + 60, kHour + 120}); }, 3, 0, 0},
      {"the entries again, without it",
       [](Target& t) {
         t.store.Begin(100);
         for (const std::int64_t at : {kHour, kHour + 60, kHour + 120}) Add(t.store, 7, at);
         t.store.Commit();
         return std::int64_t{0};
       },
       0, 2, 3}}},
    {"EveryKindOfRowReadsBackAlike",
     {{"begin", kBegin, 0, 0, 0},
      {"every kind of row",
       [](Target& t) {
         const unsigned char odd[3] = {1, 2, 3};  // not a record: no time, no values
         t.store.AddHistory(ReceivedRecord(9, "other", odd, sizeof odd));
         Add(t.store, 7, kAutumn + 1800);  // in the hour the clock repeats
         Add(t.store, 7, kAutumn - 1800);  // the same local time, an hour before
         loophost::AlarmEntry full = Alarm(std::string("Vorlauf \xc3\xbc" "ber 90 \xc2\xb0" "C"));
         full.kind = "change_report";
         full.signal_name = "Vorlauf";
         full.alarm_id = "A-1";
         full.value = 90.25;
         full.value_text = "90.25";
         full.active = 1;
         full.level = 2;
         full.check_kind = 3;
         t.store.AddAlarm(full);
         t.store.AddAlarm(Alarm(std::nullopt));
         loophost::PointEntry named;
         named.data_id = 7;
         named.input = 22199;
         named.name = "Supply \"temperature\"";
         named.unit = "degrees-Celsius";
         named.unit_number = 62;
         named.read_seconds = kHour;
         t.store.PutPoint(named);
         loophost::PointEntry bare;
         bare.data_id = 7;
         bare.input = 22202;
         bare.read_seconds = kHour + 1;
         t.store.PutPoint(bare);
         return std::int64_t{0};
       },
       0, 0, 0},
      {"commit", kCommit, 0, 0, 3}}},
};

class HistoryStoreContract : public PostgresTest, public ::testing::WithParamInterface<Case> {};

TEST_P(HistoryStoreContract, BothStoresShowTheSameRowsAtTheSameMoments) {
  const TimeZoneScope berlin("Europe/Berlin");
  ScratchDirectory dir;
  const std::string path = dir.File("history.db");
  const auto postgres = loophost::OpenHistoryForWriting(uri_, "desk");
  const auto sqlite = loophost::OpenHistoryForWriting(path, "desk");
  Target targets[] = {
      {*postgres, true, [&](const std::string& sql) { server_->Query("history", sql); }},
      {*sqlite, false,
       [&](const std::string& sql) {
         loophost::SqliteDatabase(path, loophost::SqliteDatabase::Mode::kReadWriteCreate).Execute(sql.c_str());
       }},
  };
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE(step.what);
    for (Target& target : targets) EXPECT_EQ(step.act(target), step.result) << (target.postgres ? "PostgreSQL" : "SQLite");
    const std::vector<std::string> in_postgres = Seen(*loophost::OpenHistoryForReading(uri_));
    const std::vector<std::string> in_sqlite = Seen(*loophost::OpenHistoryForReading(path));
    EXPECT_EQ(in_postgres, in_sqlite);
    EXPECT_EQ(CountOf(in_postgres, "summary"), step.summaries) << ::testing::PrintToString(in_postgres);
    EXPECT_EQ(CountOf(in_postgres, "entry"), step.entries);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HistoryStoreContract, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
