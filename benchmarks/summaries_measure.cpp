// One device at one record per 5 s over a simulated year, written through
// the SQLite store in transactions of an hour's entries. Side by side, hour
// by hour, the same rows go into a second file by a bare INSERT of the
// same columns (instants and offsets included, no summaries): the ratio is
// the writer's extra cost per entry for the summaries. After every
// simulated day both files lose their raw rows older than 30 days (by
// record time, through a connection of their own: the store's retention
// goes by the real clock, which a simulated year does not move), so freed
// pages are reused as they would be in a running host; with MINUTE_DAYS,
// the store's retention deletes the minute summaries older than that (by
// the simulated day) in the writer's batches, the hours all kept. Then
// each file's size, and where its bytes go (SQLite's dbstat, per table and
// index), before and after a VACUUM.
// Prints the figures; not a test. Usage: summaries_measure DIR [DAYS [MINUTE_DAYS]]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "host_program/history/sqlite/sqlite_handle.h"
#include "host_program/history/summaries/value_columns.h"
#include "host_program/record/loop_record.h"
#include "host_program/report/report_data.h"
#include "loop_record_at.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string BareInsertText() {
  std::string columns = "data_id, model, record_time, stored_at, record";
  std::string parameters = "?1, ?2, ?3, ?4, ?5";
  for (unsigned k = 0; k < loophost::kValueCount; ++k) {
    columns += ", " + loophost::ValueColumn(k);
    parameters += ", ?" + std::to_string(6 + k);
  }
  return "INSERT INTO history(" + columns +
         ", host, record_seconds, record_time_note, stored_seconds) VALUES(" + parameters +
         ", ?13, ?14, ?15, ?16)";
}

double MiB(const std::string& path) {
  return static_cast<double>(std::filesystem::file_size(path)) / 1048576.0;
}

void DeleteRawBefore(loophost::SqliteDatabase& db, std::int64_t cutoff) {
  db.Execute(("DELETE FROM history WHERE record_seconds < " + std::to_string(cutoff)).c_str());
}

// The file's size, its free pages, and per table and index: pages, rows,
// bytes of row a row, and how much of its pages is unused.
void PrintBreakdown(const std::string& path, const char* when) {
  loophost::SqliteDatabase db(path, loophost::SqliteDatabase::Mode::kReadWriteCreate);
  db.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  const std::int64_t page_size = db.QueryInteger("PRAGMA page_size");
  std::printf("  %s: %.1f MiB, %lld pages of %lld bytes, %lld free\n", when, MiB(path),
              static_cast<long long>(db.QueryInteger("PRAGMA page_count")), static_cast<long long>(page_size),
              static_cast<long long>(db.QueryInteger("PRAGMA freelist_count")));
  loophost::SqliteStatement select(
      // An index's (and a WITHOUT ROWID table's) interior cells are rows too; a table's are keys only.
      db, "SELECT name, count(*), sum(pgsize), sum(CASE WHEN pagetype = 'leaf' OR payload > 0 THEN ncell END),"
          " sum(payload), sum(unused) FROM dbstat"
          " GROUP BY name HAVING sum(pgsize) > 65536 ORDER BY 3 DESC");
  while (select.Step()) {
    const double rows = select.IsNull(3) ? 0 : select.Real(3);
    std::printf("    %-28s %8.1f MiB %9lld pages %9.0f rows %6.1f bytes a row, %4.1f %% unused\n",
                select.Text(0).c_str(), select.Real(2) / 1048576.0, static_cast<long long>(select.Int(1)),
                rows, rows > 0 ? select.Real(4) / rows : 0.0, 100.0 * select.Real(5) / select.Real(2));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [DAYS [MINUTE_DAYS]]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::int64_t days = argc > 2 ? std::atoll(argv[2]) : 365;
  const std::int64_t minute_days = argc > 3 ? std::atoll(argv[3]) : 0;  // 0: every minute kept
  std::filesystem::create_directories(dir);
  const std::string with = dir + "/with_summaries.db";
  const std::string bare = dir + "/bare.db";
  for (const std::string& path : {with, bare}) {
    std::filesystem::remove(path);
    loophost::OpenHistoryForWriting(path, "desk").reset();
  }
  const auto store = loophost::OpenHistoryForWriting(with, "desk");
  loophost::SqliteDatabase bare_db(bare, loophost::SqliteDatabase::Mode::kReadWriteCreate);
  bare_db.Execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;");
  loophost::SqliteStatement insert(bare_db, BareInsertText().c_str());
  loophost::LocalClock clock;
  loophost::SqliteDatabase with_retention(with, loophost::SqliteDatabase::Mode::kReadWriteCreate);

  const std::int64_t start = 1766300000;  // December 2025
  const std::int64_t entries = days * 86400 / loophost::kPassSeconds;
  const std::int64_t per_hour = 3600 / loophost::kPassSeconds;
  double store_seconds = 0, bare_seconds = 0;
  for (std::int64_t first = 0; first < entries; first += per_hour) {
    const std::int64_t end = std::min(entries, first + per_hour);
    std::vector<std::string> records;
    for (std::int64_t i = first; i < end; ++i) {
      const std::int64_t time = start + i * loophost::kPassSeconds;
      float values[7];
      for (unsigned k = 0; k < 7; ++k)
        values[k] = static_cast<float>(20 + 5 * k + 3 * std::sin(2 * M_PI * (time % 86400) / 86400.0) +
                                       0.3 * std::sin(static_cast<double>(i) * 0.7 + k));
      records.push_back(Record(4242, values, time));
    }
    auto begun = Clock::now();
    store->Begin(1000);
    for (const std::string& record : records)
      store->AddHistory(loophost::MakeLoopRecord(4242, "zelk_loop_t_b",
                                                 reinterpret_cast<const unsigned char*>(record.data()), 39,
                                                 std::chrono::system_clock::now(), clock));
    store->Commit();
    store_seconds += Since(begun);

    begun = Clock::now();
    bare_db.Execute("BEGIN IMMEDIATE");
    for (const std::string& record : records) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(record.data());
      // As the services hand it to the store.
      const loophost::LoopRecord decoded =
          loophost::MakeLoopRecord(4242, "zelk_loop_t_b", bytes, 39, std::chrono::system_clock::now(), clock);
      const loophost::RecordTime& time = decoded.time;
      const std::int64_t now = std::time(nullptr);
      insert.Bind(1, static_cast<std::int64_t>(4242));
      insert.Bind(2, decoded.model);
      insert.Bind(3, time.Text());
      insert.Bind(4, loophost::LocalTextWithOffset(now));
      insert.BindBlob(5, decoded.bytes.data(), static_cast<int>(decoded.bytes.size()));
      for (unsigned k = 0; k < 7; ++k)
        insert.Bind(6 + static_cast<int>(k), loophost::StoredValue((*decoded.values)[k]));
      insert.Bind(13, std::string("desk"));
      insert.Bind(14, time.seconds);
      insert.Bind(15, time.note);
      insert.Bind(16, now);
      insert.Run();
    }
    bare_db.Execute("COMMIT");
    bare_seconds += Since(begun);
    if ((first / per_hour + 1) % 24 == 0) {
      const std::int64_t cutoff = start + end * loophost::kPassSeconds - 30 * 86400;
      DeleteRawBefore(with_retention, cutoff);
      DeleteRawBefore(bare_db, cutoff);
      if (minute_days > 0) {
        const loophost::SummaryCutoffs cutoffs{start + end * loophost::kPassSeconds - minute_days * 86400,
                                               std::numeric_limits<std::int64_t>::min()};
        for (bool more = true; more;) {
          store->Begin(1000);
          more = store->DeleteSummariesBefore(cutoffs, 1000).more;
          store->Commit();
        }
      }
    }
  }
  std::printf("writer: %lld entries, %.2f us an entry through the store with summaries, %.2f us bare:"
              " %.3fx (%+.1f %%)\n",
              static_cast<long long>(entries), 1e6 * store_seconds / entries, 1e6 * bare_seconds / entries,
              store_seconds / bare_seconds, 100.0 * (store_seconds / bare_seconds - 1));
  {
    loophost::SqliteDatabase db(with, loophost::SqliteDatabase::Mode::kReadOnly);
    const std::string minutes = minute_days > 0 ? std::to_string(minute_days) + " days" : "all";
    std::printf("size: raw kept 30 days, minute summaries %s, hour summaries all (%lld raw rows, %lld minute and"
                " %lld hour summary rows):\n",
                minutes.c_str(), static_cast<long long>(db.QueryInteger("SELECT count(*) FROM history")),
                static_cast<long long>(db.QueryInteger("SELECT count(*) FROM summaries WHERE span = 60")),
                static_cast<long long>(db.QueryInteger("SELECT count(*) FROM summaries WHERE span = 3600")));
  }
  PrintBreakdown(with, "as written");
  loophost::SqliteDatabase(with, loophost::SqliteDatabase::Mode::kReadWriteCreate).Execute("VACUUM");
  PrintBreakdown(with, "vacuumed");
  std::printf("size: the same raw rows without summaries (bare):\n");
  PrintBreakdown(bare, "as written");
  return 0;
}
