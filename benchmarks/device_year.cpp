#include "device_year.h"

#include <cmath>
#include <string>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "host_program/history/sqlite/history_schema.h"
#include "host_program/history/sqlite/sqlite_handle.h"
#include "host_program/history/summaries/value_columns.h"
#include "host_program/report/report_data.h"
#include "host_program/text/local_time.h"
#include "loop_record_at.h"

void FillHistory(const std::string& path, std::int64_t version, std::int64_t rows, std::int64_t start) {
  loophost::SqliteDatabase db(path, loophost::SqliteDatabase::Mode::kReadWriteCreate);
  db.Execute("PRAGMA synchronous = OFF; BEGIN");
  std::string columns = "data_id, model, record_time, stored_at, record";
  std::string parameters = "?1, ?2, ?3, ?3, ?4";
  for (unsigned k = 0; version >= 2 && k < loophost::kValueCount; ++k) {
    columns += ", " + loophost::ValueColumn(k);
    parameters += ", ?" + std::to_string(5 + k);
  }
  if (version >= loophost::kFirstSchemaWithHost) {
    columns += ", host";
    parameters += ", ?12";
  }
  // Times with offsets, and as seconds beside them.
  const bool instants = version >= loophost::kFirstSchemaWithInstants;
  if (instants) {
    columns += ", record_seconds, stored_seconds";
    parameters += ", ?13, ?13";
  }
  const std::string sql = "INSERT INTO history(" + columns + ") VALUES(" + parameters + ")";
  loophost::SqliteStatement insert(db, sql.c_str());
  std::int64_t time = start;
  for (std::int64_t i = 0; i < rows; ++i) {
    time += loophost::kPassSeconds;
    if (i % 100000 == 99999) time += 3600;  // an outage now and then
    float values[7];
    for (unsigned k = 0; k < 7; ++k) {
      const double day = std::sin(2 * M_PI * static_cast<double>(time % 86400) / 86400.0);
      const double year = std::sin(2 * M_PI * static_cast<double>(time % 31536000) / 31536000.0);
      values[k] = static_cast<float>(20 + 5 * k + 3 * day + 8 * year + 0.3 * std::sin(i * 0.7 + k) +
                                     (i % 250007 == 1234 ? 25 : 0));  // rare spikes
    }
    const std::string record = Record(4242, values, time);
    insert.Bind(1, static_cast<std::int64_t>(4242));
    insert.Bind(2, std::string("zelk_loop_t_b"));
    insert.Bind(
        3, instants ? loophost::LocalTextWithOffset(time) : loophost::FormatLocal(time, "%Y-%m-%d %H:%M:%S"));
    insert.BindBlob(4, record.data(), 39);
    for (unsigned k = 0; version >= 2 && k < 7; ++k)
      insert.Bind(5 + static_cast<int>(k), static_cast<double>(values[k]));
    if (version >= loophost::kFirstSchemaWithHost) insert.Bind(12, std::string("desk"));
    if (instants) insert.Bind(13, time);
    insert.Run();
  }
  db.Execute("COMMIT");
}

void SummarizeHistory(const std::string& path) {
  {
    loophost::SqliteDatabase db(path, loophost::SqliteDatabase::Mode::kReadWriteCreate);
    db.Execute(
        "INSERT INTO summary_backfill(host, data_id, next_seconds, end_seconds)"
        " SELECT host, data_id, min(record_seconds) / 3600 * 3600, max(record_seconds) / 60 * 60"
        " FROM history GROUP BY host, data_id");
  }
  const auto store = loophost::OpenHistoryForWriting(path, "desk");
  for (bool more = true; more;) {
    store->Begin(1000);
    more = store->BackfillSummaries();
    store->Commit();
  }
}
