#include "host_program/history/sqlite/sqlite_handle.h"

#include <sqlite3.h>

#include "host_program/history/sqlite/sqlite_read_only.h"

namespace loophost {
namespace {

StoreError::Kind KindOf(int code) {
  const int primary = code & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return StoreError::Kind::kBusy;
  // A constraint (or a trigger's RAISE), a value of the wrong type or size: this entry's data.
  if (primary == SQLITE_CONSTRAINT || primary == SQLITE_MISMATCH || primary == SQLITE_TOOBIG)
    return StoreError::Kind::kRefused;
  if (primary == SQLITE_FULL) return StoreError::Kind::kFull;
  return StoreError::Kind::kFailed;
}

}  // namespace

SqliteDatabase::SqliteDatabase(const std::string& path, Mode mode) : path_(path) {
  if (mode == Mode::kReadOnly) {
    db_ = OpenForReading(path);
  } else {
    // The connection is used by one thread at a time (the store's mutex).
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      // SQLite usually hands out a handle even when opening fails, to carry the message. It is
      // closed here because the destructor does not run for a constructor that throws.
      const std::string error = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw StoreError("history database " + path + ": cannot open: " + error);
    }
  }
  sqlite3_extended_result_codes(db_, 1);
  // Readers and the writer may work on the file at once (WAL); wait a while
  // rather than fail when the other side holds a lock.
  sqlite3_busy_timeout(db_, 5000);
}

// sqlite3_close refuses while statements are still unfinalized, so these must be destroyed first.
SqliteDatabase::~SqliteDatabase() { sqlite3_close(db_); }

void SqliteDatabase::SetBusyTimeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }

// Call it right after the failing call: the message and code are those of the connection's latest
// call.
void SqliteDatabase::Fail(const std::string& what) const {
  throw StoreError("history database " + path_ + ": " + what + ": " + sqlite3_errmsg(db_),
                   KindOf(sqlite3_extended_errcode(db_)));
}

void SqliteDatabase::Execute(const char* sql) {
  char* message = nullptr;
  const int result = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (result != SQLITE_OK) {
    // Copied before sqlite3_free releases the message.
    const std::string error = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw StoreError("history database " + path_ + ": " + error, KindOf(sqlite3_extended_errcode(db_)));
  }
}

std::int64_t SqliteDatabase::QueryInteger(const char* sql) {
  SqliteStatement statement(*this, sql);
  if (!statement.Step()) Fail("no result");
  return statement.Int(0);
}

// Only the first statement in the text is compiled; anything after it is ignored.
SqliteStatement::SqliteStatement(SqliteDatabase& db, const char* sql) : db_(db) {
  if (sqlite3_prepare_v2(db.Handle(), sql, -1, &statement_, nullptr) != SQLITE_OK)
    db.Fail("cannot prepare a statement");
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

void SqliteStatement::Bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) db_.Fail("bind");
}
void SqliteStatement::Bind(int index, double value) {
  if (sqlite3_bind_double(statement_, index, value) != SQLITE_OK) db_.Fail("bind");
}
void SqliteStatement::Bind(int index, const std::string& text) {
  if (sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK)
    db_.Fail("bind");
}
void SqliteStatement::BindBlob(int index, const void* data, int length) {
  if (sqlite3_bind_blob(statement_, index, data, length, SQLITE_TRANSIENT) != SQLITE_OK) db_.Fail("bind");
}
void SqliteStatement::BindNull(int index) {
  if (sqlite3_bind_null(statement_, index) != SQLITE_OK) db_.Fail("bind");
}

bool SqliteStatement::Step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  // The reset makes the statement usable again after an error and keeps the error for Fail to
  // report. Bindings stay until Reset clears them.
  sqlite3_reset(statement_);
  db_.Fail("step");
}

void SqliteStatement::Run() {
  Step();
  Reset();
}

void SqliteStatement::RunKeepingBindings() {
  Step();
  sqlite3_reset(statement_);
}

// sqlite3_reset alone keeps the bindings. Clearing them means a parameter left unbound next time
// is NULL and not an old value.
void SqliteStatement::Reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

int SqliteStatement::ColumnCount() const { return sqlite3_column_count(statement_); }
bool SqliteStatement::IsNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}
std::int64_t SqliteStatement::Int(int column) const { return sqlite3_column_int64(statement_, column); }
double SqliteStatement::Real(int column) const { return sqlite3_column_double(statement_, column); }
std::string SqliteStatement::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
              : std::string();
}
std::string SqliteStatement::Blob(int column) const {
  const void* data = sqlite3_column_blob(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

}  // namespace loophost
