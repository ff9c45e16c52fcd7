#include "host_program/history/sqlite/sqlite_history_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <ctime>
#include <limits>
#include <set>
#include <utility>

#include "host_program/history/row_mapping.h"
#include "host_program/history/sqlite/history_deletion.h"
#include "host_program/history/sqlite/history_schema.h"
#include "host_program/history/summaries/value_columns.h"
#include "host_program/record/record_decoding.h"
#include "host_program/text/local_time.h"

namespace loophost {
namespace {

// The value columns follow the first five; the host and the instants come last.
constexpr int kFirstValue = 6;
// With seven values in parameters 6 to 12, the host is 13, followed by the record seconds, the
// note and the stored seconds at 14 to 16.
constexpr int kInsertHost = kFirstValue + static_cast<int>(kValueCount);

std::string InsertHistoryText() {
  std::string columns = "data_id, model, record_time, stored_at, record";
  std::string parameters = "?1, ?2, ?3, ?4, ?5";
  for (unsigned k = 0; k < kValueCount; ++k) {
    columns += ", " + ValueColumn(k);
    parameters += ", ?" + std::to_string(kFirstValue + static_cast<int>(k));
  }
  for (int i = 0; i < 4; ++i) parameters += ", ?" + std::to_string(kInsertHost + i);
  return "INSERT INTO history(" + columns +
         ", host, record_seconds, record_time_note, stored_seconds) VALUES(" + parameters + ")";
}
std::string SelectSpanText() {
  std::string values;
  for (unsigned k = 0; k < kValueCount; ++k) values += ", " + ValueColumn(k);
  return "SELECT record_seconds" + values +
         " FROM history WHERE host = ?1 AND data_id = ?2 AND record_seconds >= ?3"
         " AND record_seconds < ?4 ORDER BY id";
}
constexpr const char* kLastRecord =
    "SELECT max(record_seconds) FROM history WHERE host = ?1 AND data_id = ?2";
constexpr const char* kDeleteSummary =
    "DELETE FROM summaries WHERE host = ?1 AND data_id = ?2 AND span = ?3 AND start_seconds = ?4";
// A group's first row by the primary key: its oldest span.
constexpr const char* kNextSummaryGroup =
    "SELECT data_id, span, start_seconds FROM summaries WHERE host = ?1 AND (data_id, span) > (?2, ?3)"
    " ORDER BY data_id, span, start_seconds LIMIT 1";
constexpr const char* kDeleteOldSummaries =
    "DELETE FROM summaries WHERE host = ?1 AND data_id = ?2 AND span = ?3 AND start_seconds IN"
    " (SELECT start_seconds FROM summaries WHERE host = ?1 AND data_id = ?2 AND span = ?3"
    " AND start_seconds <= ?4 - ?3 ORDER BY start_seconds LIMIT ?5)";
// A summary row's parameters: its span's key, then each input's figures.
constexpr int kSummaryParameters = 4 + static_cast<int>(kValueCount * kSummaryStats);
// Several rows a statement: the spans a commit closes go in few runs.
std::string InsertSummariesText(int rows) {
  std::string columns = "host, data_id, span, start_seconds";
  for (unsigned k = 0; k < kValueCount; ++k)
    for (unsigned stat = 0; stat < kSummaryStats; ++stat) columns += ", " + SummaryColumn(k, stat);
  std::string values;
  for (int row = 0; row < rows; ++row) {
    values += row == 0 ? "(" : ", (";
    for (int i = 1; i <= kSummaryParameters; ++i)
      values += (i == 1 ? "?" : ", ?") + std::to_string(row * kSummaryParameters + i);
    values += ")";
  }
  return "INSERT OR REPLACE INTO summaries(" + columns + ") VALUES" + values;
}
constexpr const char* kInsertAlarm =
    "INSERT INTO alarms(kind, data_id, model, signal, signal_name, alarm_id, value, value_text,"
    " message, active, level, check_kind, stored_at, host, stored_seconds)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";

// Names are the peer's text: bound, as every value is.
constexpr const char* kPutPoint =
    "INSERT OR REPLACE INTO points(host, data_id, input, name, unit, unit_number, read_at, read_seconds)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr const char* kSelectPoints =
    "SELECT host, data_id, input, name, unit, unit_number, read_seconds FROM points"
    " WHERE (?1 IS NULL OR data_id = ?1) AND (?2 IS NULL OR host = ?2) ORDER BY host, data_id, input";

// The entries of a table that pass the filter, by id; with `last`, only
// the last ?5 of them, still by id. Only the filter's own conditions are in
// the text, so that SQLite searches the index by them.
std::string SelectText(const std::string& table, const std::string& columns, const std::string& time,
                       const std::string& host, const EntryFilter& filter) {
  std::string where;
  const auto add = [&](const std::string& condition) {
    where += (where.empty() ? " WHERE " : " AND ") + condition;
  };
  if (filter.data_id) add("data_id = ?1");
  if (filter.from) add(time + " >= ?2");
  if (filter.to) add(time + " <= ?3");
  if (filter.host) add(host + " = ?4");
  const std::string select = "SELECT " + columns + " FROM " + table + where + " ORDER BY id";
  return filter.last ? "SELECT * FROM (" + select + " DESC LIMIT ?5) ORDER BY id" : select;
}

void BindFilter(SqliteStatement& statement, const EntryFilter& filter) {
  if (filter.data_id) statement.Bind(1, static_cast<std::int64_t>(*filter.data_id));
  if (filter.from) statement.Bind(2, *filter.from);
  if (filter.to) statement.Bind(3, *filter.to);
  if (filter.host) statement.Bind(4, *filter.host);
  if (filter.last) statement.Bind(5, *filter.last);
}

}  // namespace

SqliteHistoryStore::SqliteHistoryStore(const std::string& path, SqliteDatabase::Mode mode,
                                       std::string host_name)
    : db_(path, mode), host_name_(std::move(host_name)), reserve_(path + "-reserve") {}

std::unique_ptr<HistoryStore> SqliteHistoryStore::OpenForWriting(const std::string& path,
                                                                 const std::string& host_name) {
  std::unique_ptr<SqliteHistoryStore> store(
      new SqliteHistoryStore(path, SqliteDatabase::Mode::kReadWriteCreate, host_name));
  PrepareSchemaForWriting(store->db_, path, host_name);
  store->schema_version_ = kHistorySchemaVersion;
  store->db_.Execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;");
  store->reserve_.Keep();
  store->insert_history_ = std::make_unique<SqliteStatement>(store->db_, InsertHistoryText().c_str());
  store->insert_alarm_ = std::make_unique<SqliteStatement>(store->db_, kInsertAlarm);
  store->put_point_ = std::make_unique<SqliteStatement>(store->db_, kPutPoint);
  store->delete_history_ = std::make_unique<SqliteStatement>(store->db_, kDeleteOldHistory);
  store->select_span_ = std::make_unique<SqliteStatement>(store->db_, SelectSpanText().c_str());
  store->last_record_ = std::make_unique<SqliteStatement>(store->db_, kLastRecord);
  store->delete_summary_ = std::make_unique<SqliteStatement>(store->db_, kDeleteSummary);
  for (std::size_t i = 0; i < store->insert_summaries_.size(); ++i) {
    const int rows = 1 << i;
    auto insert = std::make_unique<SqliteStatement>(store->db_, InsertSummariesText(rows).c_str());
    // Bound once: the runs keep it.
    for (int row = 0; row < rows; ++row) insert->Bind(row * kSummaryParameters + 1, store->host_name_);
    store->insert_summaries_[i] = std::move(insert);
  }
  store->next_summary_group_ = std::make_unique<SqliteStatement>(store->db_, kNextSummaryGroup);
  store->delete_old_summaries_ = std::make_unique<SqliteStatement>(store->db_, kDeleteOldSummaries);
  return store;
}

std::unique_ptr<HistoryReader> SqliteHistoryStore::OpenForReading(const std::string& path) {
  struct stat info {};
  // Read-only opening must not create an empty database where none was.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    throw StoreError("no history database at " + path);
  std::unique_ptr<SqliteHistoryStore> store(
      new SqliteHistoryStore(path, SqliteDatabase::Mode::kReadOnly, ""));
  store->schema_version_ = CheckSchemaReadable(store->db_, path);
  return store;
}

void SqliteHistoryStore::AddHistory(const LoopRecord& record) {
  const unsigned data_id = record.data_id;
  const RecordTime& time = record.time;
  const StoredValues values = StoredValuesOf(record.values);
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteStatement& insert = *insert_history_;
  const std::int64_t now = std::time(nullptr);
  if (time.seconds) open_spans_.Add(data_id, *time.seconds, values, *this);
  insert.Bind(1, static_cast<std::int64_t>(data_id));
  insert.Bind(2, record.model);
  insert.Bind(3, time.Text());
  insert.Bind(4, LocalTextWithOffset(now));
  insert.BindBlob(5, record.bytes.data(), static_cast<int>(record.bytes.size()));
  for (unsigned k = 0; k < kValueCount; ++k) insert.Bind(kFirstValue + static_cast<int>(k), values[k]);
  insert.Bind(kInsertHost, host_name_);
  insert.Bind(kInsertHost + 1, time.seconds);
  insert.Bind(kInsertHost + 2, time.note);
  insert.Bind(kInsertHost + 3, now);
  insert.Run();
}

std::optional<std::int64_t> SqliteHistoryStore::LatestRecordSeconds(unsigned data_id) {
  SqliteStatement& select = *last_record_;
  select.Bind(1, host_name_);
  select.Bind(2, static_cast<std::int64_t>(data_id));
  std::optional<std::int64_t> last;
  if (select.Step() && !select.IsNull(0)) last = select.Int(0);
  select.Reset();
  return last;
}

SummaryBuilder SqliteHistoryStore::ReadSpan(const SummarySpan& span) {
  SqliteStatement& select = *select_span_;
  select.Bind(1, host_name_);
  select.Bind(2, static_cast<std::int64_t>(span.data_id));
  select.Bind(3, span.start);
  select.Bind(4, span.start + span.span);
  SummaryBuilder builder;
  while (select.Step()) FoldSpanRow(select, builder);
  select.Reset();
  return builder;
}

void SqliteHistoryStore::WriteSpans(const std::vector<ClosedSpan>& spans) {
  // The inserts keep their bindings from run to run: each binds all but the host.
  const auto bind = [](SqliteStatement& insert, int first, const ClosedSpan& closed) {
    const SummarySpan& span = closed.span;
    insert.Bind(first + 2, static_cast<std::int64_t>(span.data_id));
    insert.Bind(first + 3, span.span);
    insert.Bind(first + 4, span.start);
    for (unsigned k = 0; k < kValueCount; ++k) {
      const InputSummary& input = closed.summary.Inputs()[k];
      const int at = first + 5 + static_cast<int>(k * kSummaryStats);
      insert.Bind(at, input.count);
      if (input.count == 0) {
        for (int stat = 1; stat < static_cast<int>(kSummaryStats); ++stat) insert.BindNull(at + stat);
        continue;
      }
      insert.Bind(at + 1, input.min);
      insert.Bind(at + 2, input.max);
      insert.Bind(at + 3, input.Mean());
      insert.Bind(at + 4, input.min_seconds - span.start);
      insert.Bind(at + 5, input.max_seconds - span.start);
    }
  };
  for (std::size_t next = 0; next < spans.size();) {
    const SummarySpan& span = spans[next].span;
    if (spans[next].summary.Empty()) {
      SqliteStatement& remove = *delete_summary_;
      remove.Bind(1, host_name_);
      remove.Bind(2, static_cast<std::int64_t>(span.data_id));
      remove.Bind(3, span.span);
      remove.Bind(4, span.start);
      remove.Run();
      ++next;
      continue;
    }
    std::size_t rows = 1;
    while (next + rows < spans.size() && !spans[next + rows].summary.Empty()) ++rows;
    // The largest batch that fits; the rest follows in smaller ones.
    std::size_t level = insert_summaries_.size() - 1;
    while ((std::size_t{1} << level) > rows) --level;
    SqliteStatement& insert = *insert_summaries_[level];
    for (std::size_t row = 0; row < (std::size_t{1} << level); ++row)
      bind(insert, static_cast<int>(row) * kSummaryParameters, spans[next + row]);
    insert.RunKeepingBindings();
    next += std::size_t{1} << level;
  }
}

bool SqliteHistoryStore::BackfillSummaries() {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteStatement next(db_,
                       "SELECT data_id, next_seconds, end_seconds FROM summary_backfill"
                       " WHERE host = ?1 ORDER BY next_seconds LIMIT 1");
  next.Bind(1, host_name_);
  if (!next.Step()) return false;
  const auto data_id = static_cast<unsigned>(next.Int(0));
  const std::int64_t hour = next.Int(1);
  const std::int64_t end = next.Int(2);
  next.Reset();
  open_spans_.Backfill(*this, data_id, hour, end);
  const bool done = hour + 3600 >= end;
  SqliteStatement advance(db_, done ? "DELETE FROM summary_backfill WHERE host = ?1 AND data_id = ?2"
                                    : "UPDATE summary_backfill SET next_seconds = ?3"
                                      " WHERE host = ?1 AND data_id = ?2");
  advance.Bind(1, host_name_);
  advance.Bind(2, static_cast<std::int64_t>(data_id));
  if (!done) advance.Bind(3, hour + 3600);
  advance.Run();
  return true;
}

void SqliteHistoryStore::AddAlarm(const AlarmEntry& alarm) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteStatement& insert = *insert_alarm_;
  insert.Bind(1, alarm.kind);
  insert.Bind(2, static_cast<std::int64_t>(alarm.data_id));
  insert.Bind(3, alarm.model);
  insert.Bind(4, alarm.signal);
  insert.Bind(5, alarm.signal_name);
  insert.Bind(6, alarm.alarm_id);
  insert.Bind(7, alarm.value);
  insert.Bind(8, alarm.value_text);
  insert.Bind(9, alarm.message);
  insert.Bind(10, alarm.active);
  insert.Bind(11, alarm.level);
  insert.Bind(12, alarm.check_kind);
  // One reading of the clock serves both the text and the seconds.
  const std::int64_t now = std::time(nullptr);
  insert.Bind(13, LocalTextWithOffset(now));
  insert.Bind(14, host_name_);
  insert.Bind(15, now);
  insert.Run();
}

void SqliteHistoryStore::PutPoint(const PointEntry& point) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteStatement& put = *put_point_;
  put.Bind(1, host_name_);
  put.Bind(2, static_cast<std::int64_t>(point.data_id));
  put.Bind(3, static_cast<std::int64_t>(point.input));
  put.Bind(4, point.name);
  put.Bind(5, point.unit);
  put.Bind(6, point.unit_number ? std::optional<std::int64_t>(*point.unit_number) : std::nullopt);
  put.Bind(7, LocalTextWithOffset(point.read_seconds));
  put.Bind(8, point.read_seconds);
  put.Run();
}

void SqliteHistoryStore::Begin(int busy_wait_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  db_.SetBusyTimeout(busy_wait_ms);
  db_.Execute("BEGIN IMMEDIATE");
  open_spans_.Begin(*this);
}

void SqliteHistoryStore::Commit() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_spans_.WriteClosed(*this);
  db_.Execute("COMMIT");
  open_spans_.Commit();
}

// at_most limits the entries looked at, not just those deleted: if 40 of the first 100 are older
// than the cutoff, 40 go and 40 is returned. A result below at_most means that the host has fewer
// entries or that some of those were not old enough.
std::uint64_t SqliteHistoryStore::DeleteHistoryBefore(std::int64_t cutoff, std::uint32_t at_most) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteStatement& remove = *delete_history_;
  remove.Bind(1, host_name_);
  remove.Bind(2, cutoff);
  remove.Bind(3, static_cast<std::int64_t>(at_most));
  remove.Run();
  // Read under the same lock, before another statement on the connection can change the count.
  return static_cast<std::uint64_t>(sqlite3_changes(db_.Handle()));
}

SummaryDeletion SqliteHistoryStore::DeleteSummariesBefore(const SummaryCutoffs& cutoffs,
                                                          std::uint32_t at_most) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_spans_.WriteClosed(*this);
  const auto next = [&](const std::optional<std::pair<unsigned, std::int64_t>>& after) {
    SqliteStatement& select = *next_summary_group_;
    select.Bind(1, host_name_);
    select.Bind(2, after ? static_cast<std::int64_t>(after->first) : -1);
    select.Bind(3, after ? after->second : -1);
    std::optional<SummaryGroup> group;
    if (select.Step()) group = SummaryGroupOf(select);
    select.Reset();
    return group;
  };
  const auto remove = [&](const SummaryGroup& group, std::int64_t before, std::uint32_t most) {
    SqliteStatement& statement = *delete_old_summaries_;
    statement.Bind(1, host_name_);
    statement.Bind(2, static_cast<std::int64_t>(group.data_id));
    statement.Bind(3, group.span);
    statement.Bind(4, before);
    statement.Bind(5, static_cast<std::int64_t>(most));
    statement.Run();
    return static_cast<std::uint64_t>(sqlite3_changes(db_.Handle()));
  };
  return summary_retention_.Step(cutoffs, at_most, next, remove);
}

void SqliteHistoryStore::Rollback() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_spans_.Rollback();  // what it folded of the rolled back entries, and the spans they closed
  try {
    db_.Execute("ROLLBACK");
  } catch (const StoreError&) {
    // No transaction open (it failed to begin, or SQLite ended it itself).
  }
}

void SqliteHistoryStore::Checkpoint() {
  // Readers may hold the WAL: then it is emptied at a later checkpoint.
  sqlite3_wal_checkpoint_v2(db_.Handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void SqliteHistoryStore::ReleaseReserve() {
  std::lock_guard<std::mutex> lock(mutex_);
  reserve_.Release();
  Checkpoint();
}

void SqliteHistoryStore::KeepReserve() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (reserve_.Kept()) return;
  // The WAL's file emptied first: the reserve is kept from the room that frees.
  Checkpoint();
  reserve_.Keep();
}

void SqliteHistoryStore::VisitHistory(const EntryFilter& filter,
                                      const std::function<void(HistoryEntry&&)>& visit) {
  std::lock_guard<std::mutex> lock(mutex_);
  const ReadColumns read = ReadColumnsOf(schema_version_);
  SqliteStatement select(db_,
                         SelectText("history", read.history, read.record_seconds, read.host, filter).c_str());
  BindFilter(select, filter);
  LocalTextFormatter local;
  while (select.Step()) visit(HistoryEntryOf(select, filter.times_as_text ? &local : nullptr));
}

void SqliteHistoryStore::VisitAlarms(const EntryFilter& filter,
                                     const std::function<void(AlarmEntry&&)>& visit) {
  std::lock_guard<std::mutex> lock(mutex_);
  const ReadColumns read = ReadColumnsOf(schema_version_);
  SqliteStatement select(db_,
                         SelectText("alarms", read.alarms, read.stored_seconds, read.host, filter).c_str());
  BindFilter(select, filter);
  LocalTextFormatter local;
  while (select.Step()) visit(AlarmEntryOf(select, local));
}

std::vector<HistoryDevice> SqliteHistoryStore::Devices(const EntryFilter& filter) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (schema_version_ < kFirstSchemaWithInstants) {
    // An old file, read whole as before: it has no summaries.
    SqliteStatement select(db_, ("SELECT DISTINCT " + ReadColumnsOf(schema_version_).host +
                                 ", data_id FROM history ORDER BY 1, 2")
                                    .c_str());
    std::set<DeviceKey> found;
    while (select.Step())
      if (!filter.host || select.Text(0) == *filter.host) found.insert({select.Text(0), select.Int(1)});
    return HistoryDevicesOf(found, filter, false, {});
  }
  std::set<DeviceKey> waiting;
  SqliteStatement backfill(db_, "SELECT host, data_id FROM summary_backfill");
  while (backfill.Step()) waiting.insert({backfill.Text(0), backfill.Int(1)});
  // Summaries too: a device whose raw entries are past keeping keeps them.
  std::set<DeviceKey> found;
  std::vector<std::string> tables{"history"};
  if (schema_version_ >= kFirstSchemaWithSummaryOffsets) tables.emplace_back("summaries");
  for (const std::string& table : tables) {
    SqliteStatement same_host(
        db_, ("SELECT data_id FROM " + table + " WHERE host = ?1 AND data_id > ?2 ORDER BY data_id LIMIT 1")
                 .c_str());
    SqliteStatement next_host(
        db_,
        ("SELECT host, data_id FROM " + table + " WHERE host > ?1 ORDER BY host, data_id LIMIT 1").c_str());
    WalkDevices(
        filter.host,
        [&](const std::string& host, std::int64_t after) {
          same_host.Bind(1, host);
          same_host.Bind(2, after);
          std::optional<std::int64_t> data_id;
          if (same_host.Step()) data_id = same_host.Int(0);
          same_host.Reset();
          return data_id;
        },
        [&](const std::string& host) {
          next_host.Bind(1, host);
          std::optional<DeviceKey> next;
          if (next_host.Step()) next = DeviceKey(next_host.Text(0), next_host.Int(1));
          next_host.Reset();
          return next;
        },
        found);
  }
  return HistoryDevicesOf(found, filter, schema_version_ >= kFirstSchemaWithSummaryOffsets, waiting);
}

// Every reader of the summaries' columns goes through here.
void SqliteHistoryStore::VisitSummaries(const SummaryFilter& filter,
                                        const std::function<void(SpanSummary&&)>& visit) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_spans_.WriteClosed(*this);
  // Version 4's summaries are read from their raw rows until a writer migrates them.
  if (schema_version_ < kFirstSchemaWithSummaryOffsets) return;
  std::string columns = "start_seconds";
  for (unsigned k = 0; !filter.starts_only && k < kValueCount; ++k)
    for (unsigned stat = 0; stat < kSummaryStats; ++stat) columns += ", " + SummaryColumn(k, stat);
  SqliteStatement select(db_, ("SELECT " + columns +
                               " FROM summaries WHERE host = ?1 AND data_id = ?2 AND span = ?3"
                               " AND start_seconds >= ?4 AND start_seconds <= ?5 ORDER BY start_seconds")
                                  .c_str());
  select.Bind(1, filter.host);
  select.Bind(2, static_cast<std::int64_t>(filter.data_id));
  select.Bind(3, filter.span);
  select.Bind(4, filter.first_start.value_or(std::numeric_limits<std::int64_t>::min()));
  select.Bind(5, filter.last_start.value_or(std::numeric_limits<std::int64_t>::max()));
  while (select.Step()) visit(SpanSummaryOf(select, filter.span, filter.starts_only));
}

std::vector<PointEntry> SqliteHistoryStore::Points(const EntryFilter& filter) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PointEntry> points;
  if (schema_version_ < kFirstSchemaWithPoints) return points;
  SqliteStatement select(db_, kSelectPoints);
  if (filter.data_id)
    select.Bind(1, static_cast<std::int64_t>(*filter.data_id));
  else
    select.BindNull(1);
  select.Bind(2, filter.host);
  LocalTextFormatter local;
  while (select.Step()) points.push_back(PointEntryOf(select, local));
  return points;
}

}  // namespace loophost
