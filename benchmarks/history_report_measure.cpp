// Measures the HTML report on a year of one device (one record per pass):
// its minute and hour summaries made by the store's own back-fill, then the
// report from the raw rows (a copy of the year without its summaries) and
// from the summaries, in turn, REPEATS times each; and the migration of a
// version-1 and a version-2 database of a million entries each (the
// version-2 fixture is history_v2.db beside V1_FIXTURE).
// Prints the figures; not a test. Usage:
//   history_report_measure DIR V1_FIXTURE [DAYS] [MIGRATION_ROWS] [REPEATS]
// leaves DIR/year.db, DIR/year_raw.db, DIR/year.html, DIR/year_raw.html and
// DIR/migrated_v1.db, DIR/migrated_v2.db.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "device_year.h"
#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "host_program/history/sqlite/history_schema.h"
#include "host_program/report/html_report.h"
#include "host_program/report/report_data.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string MinAndMedian(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  const std::size_t n = seconds.size();
  const double median = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
  char text[64];
  std::snprintf(text, sizeof text, "min %.3f s, median %.3f s", seconds.front(), median);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DIR V1_FIXTURE [DAYS] [MIGRATION_ROWS] [REPEATS]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::string fixture = argv[2];
  const std::int64_t days = argc > 3 ? std::atoll(argv[3]) : 365;
  const std::int64_t migration_rows = argc > 4 ? std::atoll(argv[4]) : 1000000;
  const std::int64_t repeats = std::max<std::int64_t>(1, argc > 5 ? std::atoll(argv[5]) : 5);
  std::filesystem::create_directories(dir);
  const std::int64_t start = 1766300000;  // December 2025

  const std::string year_db = dir + "/year.db";
  const std::string year_html = dir + "/year.html";
  std::filesystem::remove(year_db);
  loophost::OpenHistoryForWriting(year_db, "desk").reset();
  const std::int64_t rows = days * 86400 / loophost::kPassSeconds;
  auto begun = Clock::now();
  FillHistory(year_db, loophost::kHistorySchemaVersion, rows, start);
  std::printf("year: %lld entries written in %.1f s, database %.0f MiB\n", static_cast<long long>(rows),
              SecondsSince(begun), std::filesystem::file_size(year_db) / 1048576.0);
  begun = Clock::now();
  SummarizeHistory(year_db);
  std::printf("year: summaries made by the store's back-fill in %.1f s\n", SecondsSince(begun));
  const std::string raw_db = dir + "/year_raw.db";
  std::filesystem::remove(raw_db);
  std::filesystem::copy_file(year_db, raw_db);
  loophost::SqliteDatabase(raw_db, loophost::SqliteDatabase::Mode::kReadWriteCreate)
      .Execute("DELETE FROM summaries; VACUUM;");
  std::printf("year: database %.0f MiB with summaries, %.0f MiB without\n",
              std::filesystem::file_size(year_db) / 1048576.0,
              std::filesystem::file_size(raw_db) / 1048576.0);
  // In turn, so both meet the same load.
  std::vector<double> from_raw, from_summaries;
  for (std::int64_t i = 0; i < repeats; ++i)
    for (const bool raw : {true, false}) {
      const std::string& db = raw ? raw_db : year_db;
      const std::string html = raw ? dir + "/year_raw.html" : year_html;
      begun = Clock::now();
      loophost::WriteHtmlReport(*loophost::OpenHistoryForReading(db), db, {}, html);
      (raw ? from_raw : from_summaries).push_back(SecondsSince(begun));
    }
  std::printf("year: report from raw rows %s (%ju bytes)\n", MinAndMedian(from_raw).c_str(),
              static_cast<std::uintmax_t>(std::filesystem::file_size(dir + "/year_raw.html")));
  std::printf("year: report from summaries %s (%ju bytes); median raw / summaries %.1fx\n",
              MinAndMedian(from_summaries).c_str(),
              static_cast<std::uintmax_t>(std::filesystem::file_size(year_html)), [&] {
                std::sort(from_raw.begin(), from_raw.end());
                std::sort(from_summaries.begin(), from_summaries.end());
                return from_raw[from_raw.size() / 2] / from_summaries[from_summaries.size() / 2];
              }());

  // The version-2 fixture lies beside the version-1 one.
  const std::string fixtures[] = {fixture,
                                  (std::filesystem::path(fixture).parent_path() / "history_v2.db").string()};
  for (std::int64_t version = 1; version <= 2; ++version) {
    const std::string migrated = dir + "/migrated_v" + std::to_string(version) + ".db";
    std::filesystem::remove(migrated);
    std::filesystem::copy_file(fixtures[version - 1], migrated);
    FillHistory(migrated, version, migration_rows, start);
    begun = Clock::now();
    loophost::OpenHistoryForWriting(migrated, "desk").reset();
    std::printf("migration: version %lld with %lld entries to version %lld in %.2f s\n",
                static_cast<long long>(version), static_cast<long long>(migration_rows),
                static_cast<long long>(loophost::kHistorySchemaVersion), SecondsSince(begun));
  }
  return 0;
}
