#include "host_program/history/postgres/postgres_history_store.h"

#include <ctime>
#include <set>

#include "host_program/history/postgres/postgres_schema.h"
#include "host_program/history/postgres/postgres_uri_check.h"
#include "host_program/history/row_mapping.h"
#include "host_program/history/summaries/value_columns.h"
#include "host_program/record/record_decoding.h"
#include "host_program/text/float_text.h"
#include "host_program/text/local_time.h"

namespace loophost {
namespace {

constexpr const char* kInsertHistory = "insert_history";
constexpr const char* kInsertAlarm = "insert_alarm";
constexpr const char* kDeleteSummary = "delete_summary";
constexpr const char* kInsertSummary = "insert_summary";
constexpr const char* kPutPoint = "put_point";
// Inserts sent before their replies are read: a few hundred kB of replies at most.
constexpr unsigned kInsertsPerSync = 1000;

// Eight fixed parameters come first, then one for each value column from $9, then the note: value
// 0 is $9, value 2 is $11, the note is $9 plus kValueCount. AddHistory has to push its parameters
// in the same order.
std::string InsertHistoryText() {
  std::string columns = "host, run_id, sequence, data_id, model, record_time, stored_at, record";
  std::string parameters = "$1, $2, $3, $4, $5, to_timestamp($6), to_timestamp($7), $8";
  for (unsigned k = 0; k < kValueCount; ++k) {
    columns += ", " + ValueColumn(k);
    parameters += ", $" + std::to_string(9 + k);
  }
  return "INSERT INTO history(" + columns + ", record_time_note) VALUES(" + parameters + ", $" +
         std::to_string(9 + kValueCount) + ") ON CONFLICT (run_id, sequence) DO NOTHING";
}

constexpr const char* kInsertAlarmText =
    "INSERT INTO alarms(host, run_id, sequence, kind, data_id, model, signal, signal_name, alarm_id,"
    " value, value_text, message, active, level, check_kind, stored_at)"
    " VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, to_timestamp($16))"
    " ON CONFLICT (run_id, sequence) DO NOTHING";

// Names are the peer's text: bound, as every value is.
constexpr const char* kPutPointText =
    "INSERT INTO points(host, data_id, input, name, unit, unit_number, read_at)"
    " VALUES($1, $2, $3, $4, $5, $6, to_timestamp($7))"
    " ON CONFLICT (host, data_id, input) DO UPDATE SET name = excluded.name, unit = excluded.unit,"
    " unit_number = excluded.unit_number, read_at = excluded.read_at";
constexpr const char* kSelectPoints =
    "SELECT host, data_id, input, name, unit, unit_number, extract(epoch FROM read_at)::bigint"
    " FROM points WHERE ($1::bigint IS NULL OR data_id = $1::bigint)"
    " AND ($2::text IS NULL OR host = $2::text) ORDER BY host, data_id, input";

// The columns of HistoryEntryOf: a record time without an instant is not
// kept, and a version-1 database has no notes.
std::string SelectHistoryColumns(std::int64_t version) {
  return std::string("id, data_id, model, NULL::text, extract(epoch FROM record_time)::bigint, ") +
         (version >= 2 ? "record_time_note" : "NULL::text") +
         ", extract(epoch FROM stored_at)::bigint, record, host";
}
// As the SQLite store's deletion: among the host's first entries by id.
constexpr const char* kDeleteHistory =
    "DELETE FROM history WHERE id IN (SELECT id FROM history WHERE host = $1 ORDER BY id LIMIT $3)"
    " AND stored_at < to_timestamp($2)";

// As the SQLite store's: a group's oldest span by the primary key, and its
// spans that ended by the cutoff, the oldest first.
constexpr const char* kNextSummaryGroup =
    "SELECT data_id, span, start_seconds FROM summaries WHERE host = $1 AND (data_id, span) > ($2::bigint, "
    "$3::integer)"
    " ORDER BY data_id, span, start_seconds LIMIT 1";
constexpr const char* kDeleteOldSummaries =
    "WITH deleted AS (DELETE FROM summaries WHERE host = $1 AND data_id = $2::bigint AND span = $3::integer"
    " AND start_seconds IN (SELECT start_seconds FROM summaries WHERE host = $1 AND data_id = $2::bigint"
    " AND span = $3::integer AND start_seconds <= $4::bigint - $3::integer ORDER BY start_seconds LIMIT $5)"
    " RETURNING 1) SELECT count(*) FROM deleted";

constexpr const char* kDeleteSummaryText =
    "DELETE FROM summaries WHERE host = $1 AND data_id = $2 AND span = $3 AND start_seconds = $4";

// A span's row replaced whole.
std::string UpsertSummaryText() {
  std::string columns = "host, data_id, span, start_seconds";
  std::string parameters = "$1, $2, $3, $4";
  std::string updates;
  for (unsigned k = 0; k < kValueCount; ++k)
    for (unsigned stat = 0; stat < kSummaryStats; ++stat) {
      const std::string column = SummaryColumn(k, stat);
      columns += ", " + column;
      parameters += ", $" + std::to_string(5 + k * kSummaryStats + stat);
      updates += std::string(updates.empty() ? "" : ", ") + column + " = EXCLUDED." + column;
    }
  return "INSERT INTO summaries(" + columns + ") VALUES(" + parameters +
         ") ON CONFLICT (host, data_id, span, start_seconds) DO UPDATE SET " + updates;
}

// A span's raw rows in storing order, each value as its real column holds it.
std::string SelectSpanText() {
  std::string values;
  for (unsigned k = 0; k < kValueCount; ++k) values += ", " + ValueColumn(k) + "::float8";
  return "SELECT extract(epoch FROM record_time)::bigint" + values +
         " FROM history WHERE host = $1 AND data_id = $2 AND record_time >= to_timestamp($3)"
         " AND record_time < to_timestamp($4) ORDER BY id";
}

// max over no rows still gives one row, holding NULL.
constexpr const char* kLastRecord =
    "SELECT extract(epoch FROM max(record_time))::bigint FROM history WHERE host = $1 AND data_id = $2";

// The columns of AlarmEntryOf.
constexpr const char* kSelectAlarms =
    "id, kind, data_id, model, signal, signal_name, alarm_id, value, value_text, message,"
    " active, level, check_kind, stored_at, extract(epoch FROM stored_at)::bigint, host";

// As the SQLite store's selection: by id, with `last` only the last $5.
std::string SelectText(const std::string& table, const char* columns, const char* time_column, bool last) {
  const std::string time = time_column;
  const std::string select = std::string("SELECT ") + columns + " FROM " + table +
                             " WHERE ($1::bigint IS NULL OR data_id = $1::bigint)"
                             " AND ($2::float8 IS NULL OR " +
                             time +
                             " >= to_timestamp($2::float8))"
                             " AND ($3::float8 IS NULL OR " +
                             time +
                             " <= to_timestamp($3::float8))"
                             " AND ($4::text IS NULL OR host = $4::text) ORDER BY id";
  return last ? "SELECT * FROM (" + select + " DESC LIMIT $5) AS last ORDER BY id" : select;
}

std::string Number(double value) { return SignificantText(value, 9); }

std::string Number(std::int64_t value) { return std::to_string(value); }

template <typename T>
PgParam NumberOrNull(const std::optional<T>& value) {
  return value ? PgParam::Text(Number(*value)) : PgParam::Null();
}

// In the order $1 to $4 of SelectText. The fifth is added only with `last`, because the server
// refuses a parameter count that differs from the statement's.
std::vector<PgParam> FilterParams(const EntryFilter& filter) {
  std::vector<PgParam> params = {
      filter.data_id ? PgParam::Text(std::to_string(*filter.data_id)) : PgParam::Null(),
      NumberOrNull(filter.from), NumberOrNull(filter.to), PgParam::Of(filter.host)};
  if (filter.last) params.push_back(PgParam::Text(std::to_string(*filter.last)));
  return params;
}

std::string Where(const std::string& uri) { return "history database " + uri; }

// Every statement bounded on the server, unless the URI's own options
// (-c statement_timeout=..., -c lock_timeout=...) say otherwise: a lock held
// by another session fails an insert as busy after a second, which the
// writer tries again; a statement never runs longer than 5 s. A reader
// waits 5 s at most for a lock; its statements (a report over a long
// history) are not cut.
constexpr const char* kWritingOptions = "-c statement_timeout=5000 -c lock_timeout=1000";
constexpr const char* kReadingOptions = "-c lock_timeout=5000";

}  // namespace

// Connects to nothing yet. where_ is built from the member uri_, not from the parameter, which has
// been moved from by then; this relies on uri_ being declared before where_.
PostgresHistoryStore::PostgresHistoryStore(std::string uri, std::string host_name)
    : uri_(std::move(uri)), where_(Where(uri_)), host_name_(std::move(host_name)) {}

std::unique_ptr<HistoryStore> PostgresHistoryStore::OpenForWriting(const std::string& uri,
                                                                   const std::string& host_name) {
  if (const std::optional<std::string> problem = LibpqUriProblem(uri))
    throw StoreError("history database: " + *problem);
  std::unique_ptr<PostgresHistoryStore> store(new PostgresHistoryStore(uri, host_name));
  // Declared after the store, so if a step below throws, the connection goes before the
  // interrupter it was given.
  auto connection = std::make_unique<PgConnection>(uri, store->where_, &store->interrupter_, kWritingOptions);
  PreparePostgresSchema(*connection);
  // Runs outside a transaction and is thus committed at once: later rollbacks leave the run's row
  // in place, and the entries' run_id can refer to it.
  const PgResult run = connection->Query("INSERT INTO loophost_runs(host) VALUES($1) RETURNING id",
                                         {PgParam::Text(host_name)});
  store->run_id_ = std::stoll(run.Text(0, 0));
  store->connection_ = std::move(connection);
  // Prepares the statements now that the tables they name exist, so that a failure shows at
  // opening and not at the first entry.
  store->Connection();
  return store;
}

std::unique_ptr<HistoryReader> PostgresHistoryStore::OpenForReading(const std::string& uri) {
  if (const std::optional<std::string> problem = LibpqUriProblem(uri))
    throw StoreError("history database: " + *problem);
  std::unique_ptr<PostgresHistoryStore> store(new PostgresHistoryStore(uri, ""));
  store->connection_ =
      std::make_unique<PgConnection>(uri, store->where_, &store->interrupter_, kReadingOptions);
  store->schema_version_ = CheckPostgresSchemaReadable(*store->connection_);
  return store;
}

PgConnection& PostgresHistoryStore::Connection() {
  if (!connection_)
    connection_ = std::make_unique<PgConnection>(uri_, where_, &interrupter_,
                                                 host_name_.empty() ? kReadingOptions : kWritingOptions);
  if (!host_name_.empty() && !prepared_) {
    connection_->Prepare(kInsertHistory, InsertHistoryText().c_str());
    connection_->Prepare(kInsertAlarm, kInsertAlarmText);
    connection_->Prepare(kDeleteSummary, kDeleteSummaryText);
    connection_->Prepare(kInsertSummary, UpsertSummaryText().c_str());
    connection_->Prepare(kPutPoint, kPutPointText);
    prepared_ = true;
  }
  return *connection_;
}

// The work is not tried again here: a transaction under way was lost with its connection, and only
// the caller has its earlier entries. Errors that leave the connection usable, such as a lock
// timeout, keep it and its prepared statements.
template <typename Work>
auto PostgresHistoryStore::Guarded(Work&& work) -> decltype(work(std::declval<PgConnection&>())) {
  try {
    return work(Connection());
  } catch (const StoreError& error) {
    if (error.Unavailable()) {
      connection_.reset();
      prepared_ = false;
    }
    // After Interrupt, a failure of whatever kind is reported as a cut connection. The interrupter
    // does not clear its flag, so this also holds for later failures of this store.
    if (interrupter_.Interrupted())
      throw StoreError(where_ + ": the stop cut the connection: the server did not answer in time",
                       StoreError::Kind::kUnavailable);
    throw;
  }
}

// History and alarms draw from the same counter; summaries take no number.
std::string PostgresHistoryStore::Sequence() { return std::to_string(next_sequence_++); }

void PostgresHistoryStore::AddHistory(const LoopRecord& record) {
  const unsigned data_id = record.data_id;
  const RecordTime& time = record.time;
  std::lock_guard<std::mutex> lock(mutex_);
  const std::int64_t now = std::time(nullptr);
  const StoredValues values = StoredValuesOf(record.values);
  if (time.seconds) open_spans_.Add(data_id, *time.seconds, values, *this);
  std::vector<PgParam> params = {
      PgParam::Text(host_name_),
      PgParam::Text(std::to_string(run_id_)),
      PgParam::Text(Sequence()),
      PgParam::Text(std::to_string(data_id)),
      PgParam::Text(record.model),
      NumberOrNull(time.seconds),
      PgParam::Text(Number(now)),
      PgParam::Bytes(std::string(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size()))};
  for (const std::optional<double>& value : values) params.push_back(NumberOrNull(value));
  params.push_back(PgParam::Of(time.note));
  Insert(kInsertHistory, params);
}

void PostgresHistoryStore::AddAlarm(const AlarmEntry& alarm) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::vector<PgParam> params = {
      PgParam::Text(host_name_),
      PgParam::Text(std::to_string(run_id_)),
      PgParam::Text(Sequence()),
      PgParam::Text(alarm.kind),
      PgParam::Text(std::to_string(alarm.data_id)),
      PgParam::Text(alarm.model),
      PgParam::Text(alarm.signal),
      PgParam::Of(alarm.signal_name),
      PgParam::Of(alarm.alarm_id),
      NumberOrNull(alarm.value),
      PgParam::Of(alarm.value_text),
      PgParam::Of(alarm.message),
      NumberOrNull(alarm.active),
      NumberOrNull(alarm.level),
      NumberOrNull(alarm.check_kind),
      PgParam::Text(std::to_string(static_cast<std::int64_t>(std::time(nullptr))))};
  Insert(kInsertAlarm, params);
}

void PostgresHistoryStore::PutPoint(const PointEntry& point) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Unstored, but taken: each entry's number stays its place in the
  // transaction, which a refusal is told by.
  Sequence();
  Insert(kPutPoint,
         {PgParam::Text(host_name_), PgParam::Text(std::to_string(point.data_id)),
          PgParam::Text(std::to_string(point.input)), PgParam::Of(point.name), PgParam::Of(point.unit),
          point.unit_number ? PgParam::Text(std::to_string(*point.unit_number)) : PgParam::Null(),
          PgParam::Text(Number(point.read_seconds))});
}

// Outside a pipeline an error is thrown here. Inside one, a return only means that the statement
// was queued; its error comes with a later sync.
void PostgresHistoryStore::Insert(const char* statement, const std::vector<PgParam>& params) {
  Guarded([&](PgConnection& connection) {
    if (!connection.InPipeline()) {
      connection.RunPrepared(statement, params);
      return;
    }
    connection.Send(statement, params);
    if (++unsynced_ >= kInsertsPerSync) {
      // Cleared before the sync, which may throw.
      unsynced_ = 0;
      SyncCounted(connection);
    }
  });
}

void PostgresHistoryStore::SyncCounted(PgConnection& connection) {
  // The entries of this transaction before the statements this sync answers.
  const std::uint64_t first = synced_ - transaction_start_;
  // `first` keeps the old mark while synced_ moves on. With transaction_start_ 101 and synced_
  // 1101, `first` is 1000, and an error that names entry 5 is thrown again naming entry 1005.
  synced_ = next_sequence_;
  try {
    connection.Sync();
  } catch (const StoreError& error) {
    if (!error.Refused() || !error.Entry()) throw;
    throw StoreError(error.what(), StoreError::Kind::kRefused,
                     static_cast<std::size_t>(first + *error.Entry()));
  }
}

// Takes no mutex_: the thread waiting for the server holds it, and locking here would wait for the
// very call that is to be cut.
void PostgresHistoryStore::Interrupt() { interrupter_.Interrupt(); }

void PostgresHistoryStore::Begin(int) {
  std::lock_guard<std::mutex> lock(mutex_);
  transaction_start_ = next_sequence_;
  synced_ = next_sequence_;
  Guarded([&](PgConnection& connection) {
    connection.Execute("BEGIN");
    connection.EnterPipeline();
    unsynced_ = 0;
  });
  open_spans_.Begin(*this);
}

void PostgresHistoryStore::Commit() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_spans_.WriteClosed(*this);
  Guarded([this](PgConnection& connection) {
    SyncCounted(connection);
    connection.ExitPipeline();
    connection.Execute("COMMIT");
  });
  open_spans_.Commit();
}

PgResult PostgresHistoryStore::QueryNow(const std::string& sql, const std::vector<PgParam>& params) {
  return Guarded([&](PgConnection& connection) {
    // Its answer is needed now: the statements sent before it are read first.
    const bool in_pipeline = connection.InPipeline();
    // An error of an insert sent earlier can thus be thrown from here. Leaving the pipeline does
    // not end the transaction, so the query sees the rows inserted so far.
    if (in_pipeline) {
      connection.Sync();
      unsynced_ = 0;
      connection.ExitPipeline();
    }
    PgResult result = connection.Query(sql.c_str(), params);
    // Skipped when the query throws: outside the pipeline, Rollback can keep the connection and
    // just send ROLLBACK.
    if (in_pipeline) connection.EnterPipeline();
    return result;
  });
}

std::optional<std::int64_t> PostgresHistoryStore::LatestRecordSeconds(unsigned data_id) {
  const PgResult last =
      QueryNow(kLastRecord, {PgParam::Text(host_name_), PgParam::Text(std::to_string(data_id))});
  return PgRow(last, 0).OptionalInt(0);
}

bool PostgresHistoryStore::BackfillSummaries() {
  std::lock_guard<std::mutex> lock(mutex_);
  const PgParam host = PgParam::Text(host_name_);
  const PgResult next = QueryNow(
      "SELECT data_id, next_seconds, end_seconds FROM summary_backfill"
      " WHERE host = $1 ORDER BY next_seconds LIMIT 1",
      {host});
  if (next.Rows() == 0) return false;
  const auto data_id = static_cast<unsigned>(std::stoul(next.Text(0, 0)));
  const std::int64_t hour = std::stoll(next.Text(0, 1));
  const std::int64_t end = std::stoll(next.Text(0, 2));
  open_spans_.Backfill(*this, data_id, hour, end);
  const PgParam device = PgParam::Text(std::to_string(data_id));
  if (hour + 3600 >= end)
    QueryNow("DELETE FROM summary_backfill WHERE host = $1 AND data_id = $2", {host, device});
  else
    QueryNow("UPDATE summary_backfill SET next_seconds = $3 WHERE host = $1 AND data_id = $2",
             {host, device, PgParam::Text(Number(hour + 3600))});
  return true;
}

SummaryBuilder PostgresHistoryStore::ReadSpan(const SummarySpan& span) {
  const PgResult rows = QueryNow(
      SelectSpanText(), {PgParam::Text(host_name_), PgParam::Text(std::to_string(span.data_id)),
                         PgParam::Text(Number(span.start)), PgParam::Text(Number(span.start + span.span))});
  SummaryBuilder builder;
  for (int row = 0; row < rows.Rows(); ++row) FoldSpanRow(PgRow(rows, row), builder);
  return builder;
}

void PostgresHistoryStore::WriteSpans(const std::vector<ClosedSpan>& spans) {
  for (const ClosedSpan& closed : spans) SendSummary(closed.span, closed.summary);
}

void PostgresHistoryStore::SendSummary(const SummarySpan& span, const SummaryBuilder& summary) {
  std::vector<PgParam> params = {PgParam::Text(host_name_), PgParam::Text(std::to_string(span.data_id)),
                                 PgParam::Text(Number(span.span)), PgParam::Text(Number(span.start))};
  if (summary.Empty()) {
    Insert(kDeleteSummary, params);
    return;
  }
  for (const InputSummary& input : summary.Inputs()) {
    const bool any = input.count > 0;
    params.push_back(PgParam::Text(Number(input.count)));
    // The min and max are float32 values, which 9 digits give exactly; a mean needs 17.
    params.push_back(any ? PgParam::Text(Number(input.min)) : PgParam::Null());
    params.push_back(any ? PgParam::Text(Number(input.max)) : PgParam::Null());
    params.push_back(any ? PgParam::Text(SignificantText(input.Mean(), 17)) : PgParam::Null());
    params.push_back(any ? PgParam::Text(Number(input.min_seconds - span.start)) : PgParam::Null());
    params.push_back(any ? PgParam::Text(Number(input.max_seconds - span.start)) : PgParam::Null());
  }
  Insert(kInsertSummary, params);
}

std::uint64_t PostgresHistoryStore::DeleteHistoryBefore(std::int64_t cutoff, std::uint32_t at_most) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The limit picks candidates by id before their age is looked at, so fewer may go: with at_most
  // 3 and the third row stored at the cutoff or later, the count is 2. Zero says nothing about
  // rows beyond those candidates.
  const PgResult deleted = QueryNow(
      std::string("WITH deleted AS (") + kDeleteHistory + " RETURNING 1) SELECT count(*) FROM deleted",
      {PgParam::Text(host_name_), PgParam::Text(Number(cutoff)), PgParam::Text(std::to_string(at_most))});
  return static_cast<std::uint64_t>(std::stoull(deleted.Text(0, 0)));
}

SummaryDeletion PostgresHistoryStore::DeleteSummariesBefore(const SummaryCutoffs& cutoffs,
                                                            std::uint32_t at_most) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_spans_.WriteClosed(*this);
  const PgParam host = PgParam::Text(host_name_);
  const auto next = [&](const std::optional<std::pair<unsigned, std::int64_t>>& after) {
    const PgResult row =
        QueryNow(kNextSummaryGroup, {host, PgParam::Text(after ? std::to_string(after->first) : "-1"),
                                     PgParam::Text(after ? Number(after->second) : "-1")});
    std::optional<SummaryGroup> group;
    if (row.Rows() > 0) group = SummaryGroupOf(PgRow(row, 0));
    return group;
  };
  const auto remove = [&](const SummaryGroup& group, std::int64_t before, std::uint32_t most) {
    const PgResult deleted =
        QueryNow(kDeleteOldSummaries,
                 {host, PgParam::Text(std::to_string(group.data_id)), PgParam::Text(Number(group.span)),
                  PgParam::Text(Number(before)), PgParam::Text(std::to_string(most))});
    return static_cast<std::uint64_t>(std::stoull(deleted.Text(0, 0)));
  };
  return summary_retention_.Step(cutoffs, at_most, next, remove);
}

void PostgresHistoryStore::Rollback() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The same entries come again in the same order: they take the same numbers.
  next_sequence_ = transaction_start_;
  open_spans_.Rollback();  // what it folded of the rolled back entries, and the spans they closed
  // Replies still unread leave a connection unusable: dropping it rolls back as well.
  if (connection_ && !connection_->InPipeline()) {
    try {
      connection_->Execute("ROLLBACK");
      return;
    } catch (const StoreError&) {
      // Dropped below.
    }
  }
  connection_.reset();
  prepared_ = false;
}

void PostgresHistoryStore::VisitHistory(const EntryFilter& filter,
                                        const std::function<void(HistoryEntry&&)>& visit) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string sql = SelectText("history", SelectHistoryColumns(schema_version_).c_str(), "record_time",
                                     filter.last.has_value());
  LocalTextFormatter local;
  Guarded([&](PgConnection& connection) {
    connection.Stream(sql.c_str(), FilterParams(filter), [&](const PgResult& row) {
      visit(HistoryEntryOf(PgRow(row, 0), filter.times_as_text ? &local : nullptr));
    });
  });
}

void PostgresHistoryStore::VisitAlarms(const EntryFilter& filter,
                                       const std::function<void(AlarmEntry&&)>& visit) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string sql = SelectText("alarms", kSelectAlarms, "stored_at", filter.last.has_value());
  LocalTextFormatter local;
  Guarded([&](PgConnection& connection) {
    connection.Stream(sql.c_str(), FilterParams(filter),
                      [&](const PgResult& row) { visit(AlarmEntryOf(PgRow(row, 0), local)); });
  });
}

std::vector<HistoryDevice> PostgresHistoryStore::Devices(const EntryFilter& filter) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::set<DeviceKey> waiting;
  if (schema_version_ >= 2) {
    const PgResult backfill = QueryNow("SELECT host, data_id FROM summary_backfill", {});
    for (int row = 0; row < backfill.Rows(); ++row)
      waiting.insert({backfill.Text(row, 0), PgRow(backfill, row).Int(1)});
  }
  // Summaries too, for a device whose raw entries are past keeping.
  std::set<DeviceKey> found;
  std::vector<std::string> tables{"history"};
  if (schema_version_ >= kFirstPostgresSchemaWithSummaryOffsets) tables.emplace_back("summaries");
  for (const std::string& table : tables) {
    const std::string same_host =
        "SELECT data_id FROM " + table + " WHERE host = $1 AND data_id > $2::bigint ORDER BY data_id LIMIT 1";
    const std::string next_host =
        "SELECT host, data_id FROM " + table + " WHERE host > $1 ORDER BY host, data_id LIMIT 1";
    WalkDevices(
        filter.host,
        [&](const std::string& host, std::int64_t after) {
          const PgResult same = QueryNow(same_host, {PgParam::Text(host), PgParam::Text(Number(after))});
          return same.Rows() > 0 ? PgRow(same, 0).OptionalInt(0) : std::nullopt;
        },
        [&](const std::string& host) {
          const PgResult next = QueryNow(next_host, {PgParam::Text(host)});
          return next.Rows() > 0 ? std::optional<DeviceKey>(DeviceKey(next.Text(0, 0), PgRow(next, 0).Int(1)))
                                 : std::nullopt;
        },
        found);
  }
  return HistoryDevicesOf(found, filter, schema_version_ >= kFirstPostgresSchemaWithSummaryOffsets, waiting);
}

// Every reader of the summaries' columns goes through here. The mins and
// maxes as float8, so that their text gives back the stored float exactly.
void PostgresHistoryStore::VisitSummaries(const SummaryFilter& filter,
                                          const std::function<void(SpanSummary&&)>& visit) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_spans_.WriteClosed(*this);
  // Version 2's summaries are read from their raw rows until a writer migrates them.
  if (schema_version_ < kFirstPostgresSchemaWithSummaryOffsets) return;
  std::string columns = "start_seconds";
  for (unsigned k = 0; !filter.starts_only && k < kValueCount; ++k)
    for (unsigned stat = 0; stat < kSummaryStats; ++stat)
      columns += ", " + SummaryColumn(k, stat) + (stat == 1 || stat == 2 ? "::float8" : "");
  const std::string sql = "SELECT " + columns +
                          " FROM summaries WHERE host = $1 AND data_id = $2::bigint AND span = $3::integer"
                          " AND ($4::bigint IS NULL OR start_seconds >= $4::bigint)"
                          " AND ($5::bigint IS NULL OR start_seconds <= $5::bigint) ORDER BY start_seconds";
  const std::vector<PgParam> params = {
      PgParam::Text(filter.host), PgParam::Text(std::to_string(filter.data_id)),
      PgParam::Text(Number(filter.span)), NumberOrNull(filter.first_start), NumberOrNull(filter.last_start)};
  Guarded([&](PgConnection& connection) {
    connection.Stream(sql.c_str(), params, [&](const PgResult& row) {
      visit(SpanSummaryOf(PgRow(row, 0), filter.span, filter.starts_only));
    });
  });
}

std::vector<PointEntry> PostgresHistoryStore::Points(const EntryFilter& filter) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PointEntry> points;
  if (schema_version_ < kFirstPostgresSchemaWithPoints) return points;
  const std::vector<PgParam> params = {
      filter.data_id ? PgParam::Text(std::to_string(*filter.data_id)) : PgParam::Null(),
      PgParam::Of(filter.host)};
  LocalTextFormatter local;
  Guarded([&](PgConnection& connection) {
    connection.Stream(kSelectPoints, params,
                      [&](const PgResult& row) { points.push_back(PointEntryOf(PgRow(row, 0), local)); });
  });
  return points;
}

}  // namespace loophost
