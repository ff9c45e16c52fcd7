#include "host_program/history/postgres/postgres_history_store.h"

#include <ctime>

#include "host_program/history/postgres/postgres_schema.h"
#include "host_program/history/postgres/postgres_uri_check.h"
#include "host_program/history/value_columns.h"
#include "host_program/text/float_text.h"
#include "host_program/text/local_time.h"
#include "host_program/text/record_decoding.h"

namespace loophost {
namespace {

constexpr const char* kInsertHistory = "insert_history";
constexpr const char* kInsertAlarm = "insert_alarm";
constexpr const char* kTimeFormat = "%Y-%m-%d %H:%M:%S";
// Inserts sent before their replies are read: a few hundred kB of replies at most.
constexpr unsigned kInsertsPerSync = 1000;

std::string InsertHistoryText() {
  std::string columns = "host, run_id, sequence, data_id, model, record_time, stored_at, record";
  std::string parameters = "$1, $2, $3, $4, $5, to_timestamp($6), to_timestamp($7), $8";
  for (unsigned k = 0; k < kValueCount; ++k) {
    columns += ", " + ValueColumn(k);
    parameters += ", $" + std::to_string(9 + k);
  }
  return "INSERT INTO history(" + columns + ") VALUES(" + parameters +
         ") ON CONFLICT (run_id, sequence) DO NOTHING";
}

constexpr const char* kInsertAlarmText =
    "INSERT INTO alarms(host, run_id, sequence, kind, data_id, model, signal, signal_name, alarm_id,"
    " value, value_text, message, active, level, check_kind, stored_at)"
    " VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, to_timestamp($16))"
    " ON CONFLICT (run_id, sequence) DO NOTHING";

constexpr const char* kSelectHistory =
    "id, host, data_id, model, extract(epoch FROM record_time)::bigint,"
    " extract(epoch FROM stored_at)::bigint, record";
constexpr const char* kSelectAlarms =
    "id, host, kind, data_id, model, signal, signal_name, alarm_id, value, value_text, message,"
    " active, level, check_kind, extract(epoch FROM stored_at)::bigint";

// As the SQLite store's selection: by id, with `last` only the last $5.
std::string SelectText(const std::string& table, const char* columns, const char* time_column,
                       bool last) {
  const std::string time = time_column;
  const std::string select =
      std::string("SELECT ") + columns + " FROM " + table +
      " WHERE ($1::bigint IS NULL OR data_id = $1::bigint)"
      " AND ($2::float8 IS NULL OR " + time + " >= to_timestamp($2::float8))"
      " AND ($3::float8 IS NULL OR " + time + " <= to_timestamp($3::float8))"
      " AND ($4::text IS NULL OR host = $4::text) ORDER BY id";
  return last ? "SELECT * FROM (" + select + " DESC LIMIT $5) AS last ORDER BY id" : select;
}

std::string Number(double value) { return SignificantText(value, 9); }

std::string Number(std::int64_t value) { return std::to_string(value); }

template <typename T>
PgParam NumberOrNull(const std::optional<T>& value) {
  return value ? PgParam::Text(Number(*value)) : PgParam::Null();
}

// A local "YYYY-MM-DD HH:MM:SS" time as seconds since the epoch, for to_timestamp.
PgParam LocalTimeParam(const std::optional<std::string>& local) {
  if (!local) return PgParam::Null();
  LocalClock clock;
  return NumberOrNull(clock.Seconds(*local));
}

std::vector<PgParam> FilterParams(const EntryFilter& filter) {
  std::vector<PgParam> params = {
      filter.data_id ? PgParam::Text(std::to_string(*filter.data_id)) : PgParam::Null(),
      LocalTimeParam(filter.from), LocalTimeParam(filter.to), PgParam::Of(filter.host)};
  if (filter.last) params.push_back(PgParam::Text(std::to_string(*filter.last)));
  return params;
}

std::optional<std::string> OptionalText(const PgResult& row, int column) {
  if (row.IsNull(0, column)) return std::nullopt;
  return row.Text(0, column);
}

std::optional<std::string> OptionalLocal(const PgResult& row, int column) {
  if (row.IsNull(0, column)) return std::nullopt;
  return FormatLocal(std::stoll(row.Text(0, column)), kTimeFormat);
}

std::optional<std::int64_t> OptionalInteger(const PgResult& row, int column) {
  if (row.IsNull(0, column)) return std::nullopt;
  return std::stoll(row.Text(0, column));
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

PostgresHistoryStore::PostgresHistoryStore(std::string uri, std::string host_name)
    : uri_(std::move(uri)), where_(Where(uri_)), host_name_(std::move(host_name)) {}

std::unique_ptr<HistoryStore> PostgresHistoryStore::OpenForWriting(const std::string& uri,
                                                                   const std::string& host_name) {
  if (const std::optional<std::string> problem = LibpqUriProblem(uri))
    throw StoreError("history database: " + *problem);
  std::unique_ptr<PostgresHistoryStore> store(new PostgresHistoryStore(uri, host_name));
  auto connection = std::make_unique<PgConnection>(uri, store->where_, &store->interrupter_, kWritingOptions);
  PreparePostgresSchema(*connection);
  const PgResult run = connection->Query("INSERT INTO loophost_runs(host) VALUES($1) RETURNING id",
                                         {PgParam::Text(host_name)});
  store->run_id_ = std::stoll(run.Text(0, 0));
  store->connection_ = std::move(connection);
  store->Connection();
  return store;
}

std::unique_ptr<HistoryStore> PostgresHistoryStore::OpenForReading(const std::string& uri) {
  if (const std::optional<std::string> problem = LibpqUriProblem(uri))
    throw StoreError("history database: " + *problem);
  std::unique_ptr<PostgresHistoryStore> store(new PostgresHistoryStore(uri, ""));
  store->connection_ = std::make_unique<PgConnection>(uri, store->where_, &store->interrupter_, kReadingOptions);
  CheckPostgresSchemaReadable(*store->connection_);
  return store;
}

PgConnection& PostgresHistoryStore::Connection() {
  if (!connection_)
    connection_ = std::make_unique<PgConnection>(uri_, where_, &interrupter_,
                                                 host_name_.empty() ? kReadingOptions : kWritingOptions);
  if (!host_name_.empty() && !prepared_) {
    connection_->Prepare(kInsertHistory, InsertHistoryText().c_str());
    connection_->Prepare(kInsertAlarm, kInsertAlarmText);
    prepared_ = true;
  }
  return *connection_;
}

template <typename Work>
auto PostgresHistoryStore::Guarded(Work&& work) -> decltype(work(std::declval<PgConnection&>())) {
  try {
    return work(Connection());
  } catch (const StoreError& error) {
    if (error.Unavailable()) {
      connection_.reset();
      prepared_ = false;
    }
    if (interrupter_.Interrupted())
      throw StoreError(where_ + ": the stop cut the connection: the server did not answer in time",
                       StoreError::Kind::kUnavailable);
    throw;
  }
}

std::string PostgresHistoryStore::Sequence() { return std::to_string(next_sequence_++); }

void PostgresHistoryStore::AddHistory(unsigned data_id, const std::string& model,
                                      const unsigned char* data, unsigned length) {
  const std::optional<DecodedRecord> record = DecodeRecord(data, length);
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PgParam> params = {
      PgParam::Text(host_name_),
      PgParam::Text(std::to_string(run_id_)),
      PgParam::Text(Sequence()),
      PgParam::Text(std::to_string(data_id)),
      PgParam::Text(model),
      LocalTimeParam(record ? record->time : std::nullopt),
      PgParam::Text(std::to_string(static_cast<std::int64_t>(std::time(nullptr)))),
      PgParam::Bytes(std::string(reinterpret_cast<const char*>(data), length))};
  for (unsigned k = 0; k < kValueCount; ++k)
    params.push_back(NumberOrNull(record ? StoredValue(record->values[k]) : std::nullopt));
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

void PostgresHistoryStore::Insert(const char* statement, const std::vector<PgParam>& params) {
  Guarded([&](PgConnection& connection) {
    if (!connection.InPipeline()) {
      connection.RunPrepared(statement, params);
      return;
    }
    connection.Send(statement, params);
    if (++unsynced_ >= kInsertsPerSync) {
      unsynced_ = 0;
      SyncCounted(connection);
    }
  });
}

void PostgresHistoryStore::SyncCounted(PgConnection& connection) {
  // The entries of this transaction before the statements this sync answers.
  const std::uint64_t first = synced_ - transaction_start_;
  synced_ = next_sequence_;
  try {
    connection.Sync();
  } catch (const StoreError& error) {
    if (!error.Refused() || !error.Entry()) throw;
    throw StoreError(error.what(), StoreError::Kind::kRefused,
                     static_cast<std::size_t>(first + *error.Entry()));
  }
}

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
}

void PostgresHistoryStore::Commit() {
  std::lock_guard<std::mutex> lock(mutex_);
  Guarded([this](PgConnection& connection) {
    SyncCounted(connection);
    connection.ExitPipeline();
    connection.Execute("COMMIT");
  });
}

void PostgresHistoryStore::Rollback() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The same entries come again in the same order: they take the same numbers.
  next_sequence_ = transaction_start_;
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
  const std::string sql = SelectText("history", kSelectHistory, "record_time", filter.last.has_value());
  Guarded([&](PgConnection& connection) {
    connection.Stream(sql.c_str(), FilterParams(filter), [&](const PgResult& row) {
      HistoryEntry entry;
      entry.id = std::stoll(row.Text(0, 0));
      entry.host = row.Text(0, 1);
      entry.data_id = static_cast<unsigned>(std::stoul(row.Text(0, 2)));
      entry.model = row.Text(0, 3);
      entry.record_time = OptionalLocal(row, 4);
      entry.stored_at = FormatLocal(std::stoll(row.Text(0, 5)), kTimeFormat);
      entry.record = row.Bytes(0, 6);
      visit(std::move(entry));
    });
  });
}

std::vector<AlarmEntry> PostgresHistoryStore::Alarms(const EntryFilter& filter) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string sql = SelectText("alarms", kSelectAlarms, "stored_at", filter.last.has_value());
  std::vector<AlarmEntry> entries;
  Guarded([&](PgConnection& connection) {
    connection.Stream(sql.c_str(), FilterParams(filter), [&](const PgResult& row) {
      AlarmEntry entry;
      entry.id = std::stoll(row.Text(0, 0));
      entry.host = row.Text(0, 1);
      entry.kind = row.Text(0, 2);
      entry.data_id = static_cast<unsigned>(std::stoul(row.Text(0, 3)));
      entry.model = row.Text(0, 4);
      entry.signal = row.Text(0, 5);
      entry.signal_name = OptionalText(row, 6);
      entry.alarm_id = OptionalText(row, 7);
      if (!row.IsNull(0, 8)) entry.value = std::stod(row.Text(0, 8));
      entry.value_text = OptionalText(row, 9);
      entry.message = OptionalText(row, 10);
      entry.active = OptionalInteger(row, 11);
      entry.level = OptionalInteger(row, 12);
      entry.check_kind = OptionalInteger(row, 13);
      entry.stored_at = FormatLocal(std::stoll(row.Text(0, 14)), kTimeFormat);
      entries.push_back(std::move(entry));
    });
  });
  return entries;
}

}  // namespace loophost
