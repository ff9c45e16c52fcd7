#include "history_store.h"

#include <sys/stat.h>

#include <ctime>

#include "record_decoding.h"

namespace loophost {
namespace {

constexpr std::int64_t kSchemaVersion = 1;

constexpr const char* kSchema = R"sql(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS history(
  id INTEGER PRIMARY KEY,
  data_id INTEGER NOT NULL,
  model TEXT NOT NULL,
  record_time TEXT,
  stored_at TEXT NOT NULL,
  record BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS history_by_device_time ON history(data_id, record_time);
CREATE TABLE IF NOT EXISTS alarms(
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  data_id INTEGER NOT NULL,
  model TEXT NOT NULL,
  signal TEXT NOT NULL,
  signal_name TEXT,
  alarm_id TEXT,
  value REAL,
  value_text TEXT,
  message TEXT,
  active INTEGER,
  level INTEGER,
  check_kind INTEGER,
  stored_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS alarms_by_device_time ON alarms(data_id, stored_at);
PRAGMA user_version = 1;
COMMIT;
)sql";

constexpr const char* kInsertHistory =
    "INSERT INTO history(data_id, model, record_time, stored_at, record) VALUES(?1, ?2, ?3, ?4, ?5)";
constexpr const char* kInsertAlarm =
    "INSERT INTO alarms(kind, data_id, model, signal, signal_name, alarm_id, value, value_text,"
    " message, active, level, check_kind, stored_at)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
constexpr const char* kSelectHistory =
    "SELECT id, data_id, model, record_time, stored_at, record FROM history"
    " WHERE (?1 IS NULL OR data_id = ?1) AND (?2 IS NULL OR record_time >= ?2)"
    " AND (?3 IS NULL OR record_time <= ?3) ORDER BY id";
constexpr const char* kSelectAlarms =
    "SELECT id, kind, data_id, model, signal, signal_name, alarm_id, value, value_text, message,"
    " active, level, check_kind, stored_at FROM alarms"
    " WHERE (?1 IS NULL OR data_id = ?1) AND (?2 IS NULL OR stored_at >= ?2)"
    " AND (?3 IS NULL OR stored_at <= ?3) ORDER BY id";

void BindFilter(SqliteStatement& statement, const EntryFilter& filter) {
  if (filter.data_id) statement.Bind(1, static_cast<std::int64_t>(*filter.data_id));
  else statement.BindNull(1);
  statement.Bind(2, filter.from);
  statement.Bind(3, filter.to);
}

template <typename T>
std::optional<T> Optional(const SqliteStatement& row, int column,
                          T (SqliteStatement::*read)(int) const) {
  if (row.IsNull(column)) return std::nullopt;
  return (row.*read)(column);
}

void CheckSchemaVersion(SqliteDatabase& db, const std::string& path, bool allow_new) {
  const std::int64_t version = db.QueryInteger("PRAGMA user_version");
  if (version == kSchemaVersion || (allow_new && version == 0)) return;
  if (version > kSchemaVersion)
    throw StoreError("history database " + path + ": written by a newer loophost (schema " +
                     std::to_string(version) + "; this one knows schema " + std::to_string(kSchemaVersion) + ")");
  throw StoreError("history database " + path + ": not a loophost history database (schema " +
                   std::to_string(version) + ")");
}

}  // namespace

std::string LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

HistoryStore::HistoryStore(const std::string& path, SqliteDatabase::Mode mode) : db_(path, mode) {}
HistoryStore::~HistoryStore() = default;

std::unique_ptr<HistoryStore> HistoryStore::OpenForWriting(const std::string& path) {
  std::unique_ptr<HistoryStore> store(new HistoryStore(path, SqliteDatabase::Mode::kReadWriteCreate));
  CheckSchemaVersion(store->db_, path, true);
  store->db_.Execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;");
  if (store->db_.QueryInteger("PRAGMA user_version") == 0) store->db_.Execute(kSchema);
  store->insert_history_ = std::make_unique<SqliteStatement>(store->db_, kInsertHistory);
  store->insert_alarm_ = std::make_unique<SqliteStatement>(store->db_, kInsertAlarm);
  return store;
}

std::unique_ptr<HistoryStore> HistoryStore::OpenForReading(const std::string& path) {
  struct stat info {};
  // Read-only opening must not create an empty database where none was.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    throw StoreError("no history database at " + path);
  std::unique_ptr<HistoryStore> store(new HistoryStore(path, SqliteDatabase::Mode::kReadOnly));
  CheckSchemaVersion(store->db_, path, false);
  return store;
}

void HistoryStore::AddHistory(unsigned data_id, const std::string& model,
                              const unsigned char* data, unsigned length) {
  const std::optional<DecodedRecord> record = DecodeRecord(data, length);
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteStatement& insert = *insert_history_;
  insert.Bind(1, static_cast<std::int64_t>(data_id));
  insert.Bind(2, model);
  insert.Bind(3, record ? record->time : std::nullopt);
  insert.Bind(4, LocalTimeNow());
  insert.BindBlob(5, data, static_cast<int>(length));
  insert.Run();
}

void HistoryStore::AddAlarm(const AlarmEntry& alarm) {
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
  insert.Bind(13, LocalTimeNow());
  insert.Run();
}

std::vector<HistoryEntry> HistoryStore::History(const EntryFilter& filter) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteStatement select(db_, kSelectHistory);
  BindFilter(select, filter);
  std::vector<HistoryEntry> entries;
  while (select.Step()) {
    HistoryEntry entry;
    entry.id = select.Integer(0);
    entry.data_id = static_cast<unsigned>(select.Integer(1));
    entry.model = select.Text(2);
    entry.record_time = Optional(select, 3, &SqliteStatement::Text);
    entry.stored_at = select.Text(4);
    entry.record = select.Blob(5);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<AlarmEntry> HistoryStore::Alarms(const EntryFilter& filter) {
  std::lock_guard<std::mutex> lock(mutex_);
  SqliteStatement select(db_, kSelectAlarms);
  BindFilter(select, filter);
  std::vector<AlarmEntry> entries;
  while (select.Step()) {
    AlarmEntry entry;
    entry.id = select.Integer(0);
    entry.kind = select.Text(1);
    entry.data_id = static_cast<unsigned>(select.Integer(2));
    entry.model = select.Text(3);
    entry.signal = select.Text(4);
    entry.signal_name = Optional(select, 5, &SqliteStatement::Text);
    entry.alarm_id = Optional(select, 6, &SqliteStatement::Text);
    entry.value = Optional(select, 7, &SqliteStatement::Real);
    entry.value_text = Optional(select, 8, &SqliteStatement::Text);
    entry.message = Optional(select, 9, &SqliteStatement::Text);
    entry.active = Optional(select, 10, &SqliteStatement::Integer);
    entry.level = Optional(select, 11, &SqliteStatement::Integer);
    entry.check_kind = Optional(select, 12, &SqliteStatement::Integer);
    entry.stored_at = select.Text(13);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace loophost
