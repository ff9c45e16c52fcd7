// One device at one record per 5 s over a simulated year, written through
// the SQLite store in transactions of an hour's entries. Side by side, hour
// by hour, the same rows go into a second file by a bare INSERT of the
// same columns (instants and offsets included, no summaries): the ratio is
// the writer's extra cost per entry for the summaries. Then the raw rows
// older than 30 days are deleted (by record time: the store's own retention
// goes by the real clock, which a simulated year does not move) and the
// file is vacuumed: its size is raw kept 30 days plus a year of summaries.
// Prints the figures; not a test. Usage: summaries_measure DIR [DAYS]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "host_program/history/sqlite/sqlite_handle.h"
#include "host_program/history/stored_time.h"
#include "host_program/history/value_columns.h"
#include "host_program/report/report_data.h"
#include "host_program/text/record_decoding.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [DAYS]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::int64_t days = argc > 2 ? std::atoll(argv[2]) : 365;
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
      store->AddHistory(4242, "zelk_loop_t_b", reinterpret_cast<const unsigned char*>(record.data()), 39);
    store->Commit();
    store_seconds += Since(begun);

    begun = Clock::now();
    bare_db.Execute("BEGIN IMMEDIATE");
    for (const std::string& record : records) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(record.data());
      const std::optional<loophost::DecodedRecord> decoded = loophost::DecodeRecord(bytes, 39);
      const std::int64_t now = std::time(nullptr);
      const loophost::StoredRecordTime time = loophost::ResolveRecordTime(clock, decoded->time, now);
      insert.Bind(1, static_cast<std::int64_t>(4242));
      insert.Bind(2, std::string("zelk_loop_t_b"));
      insert.Bind(3, time.text);
      insert.Bind(4, loophost::LocalTextWithOffset(now));
      insert.BindBlob(5, bytes, 39);
      for (unsigned k = 0; k < 7; ++k)
        insert.Bind(6 + static_cast<int>(k), loophost::StoredValue(decoded->values[k]));
      insert.Bind(13, std::string("desk"));
      insert.Bind(14, time.seconds);
      insert.Bind(15, time.note);
      insert.Bind(16, now);
      insert.Run();
    }
    bare_db.Execute("COMMIT");
    bare_seconds += Since(begun);
  }
  std::printf("writer: %lld entries, %.2f us an entry through the store with summaries, %.2f us bare:"
              " %.3fx (%+.1f %%)\n",
              static_cast<long long>(entries), 1e6 * store_seconds / entries, 1e6 * bare_seconds / entries,
              store_seconds / bare_seconds, 100.0 * (store_seconds / bare_seconds - 1));
  std::printf("size: everything raw %.0f MiB (bare %.0f MiB)\n", MiB(with), MiB(bare));

  loophost::SqliteDatabase db(with, loophost::SqliteDatabase::Mode::kReadWriteCreate);
  db.Execute(("DELETE FROM history WHERE record_seconds < " +
              std::to_string(start + entries * loophost::kPassSeconds - 30 * 86400))
                 .c_str());
  db.Execute("PRAGMA wal_checkpoint(TRUNCATE); VACUUM;");
  std::printf("size: raw kept 30 days plus every summary %.1f MiB (%lld raw rows, %lld minute and %lld hour"
              " summary rows)\n",
              MiB(with), static_cast<long long>(db.QueryInteger("SELECT count(*) FROM history")),
              static_cast<long long>(db.QueryInteger("SELECT count(*) FROM summaries WHERE span = 60")),
              static_cast<long long>(db.QueryInteger("SELECT count(*) FROM summaries WHERE span = 3600")));
  return 0;
}
