#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host_program/history/row_mapping.h"
#include "host_program/history/store_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace loophost {

// An open SQLite connection; closed when this goes.
class SqliteDatabase {
 public:
  enum class Mode { kReadWriteCreate, kReadOnly };
  SqliteDatabase(const std::string& path, Mode mode);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Runs fixed SQL text of this program, never text built from input.
  void Execute(const char* sql);
  std::int64_t QueryInteger(const char* sql);
  sqlite3* Handle() const { return db_; }
  // How long a statement waits for another connection's lock before failing busy.
  void SetBusyTimeout(int milliseconds);
  [[noreturn]] void Fail(const std::string& what) const;

 private:
  sqlite3* db_ = nullptr;
  std::string path_;
};

// A prepared statement with bound parameters (1-based), reset after each
// use; its current row is read by the history's mappers.
class SqliteStatement final : public StoredRow {
 public:
  SqliteStatement(SqliteDatabase& db, const char* sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  void Bind(int index, std::int64_t value);
  void Bind(int index, double value);
  void Bind(int index, const std::string& text);
  void BindBlob(int index, const void* data, int length);
  void BindNull(int index);
  template <typename T>
  void Bind(int index, const std::optional<T>& value) {
    if (value) Bind(index, *value); else BindNull(index);
  }

  // True while a row is ready; false when done.
  bool Step();
  void Run();  // steps a statement that returns no rows, then resets it
  // The same, keeping the bindings: the next run binds only what changes.
  void RunKeepingBindings();
  void Reset();

  int ColumnCount() const;
  bool IsNull(int column) const override;
  std::int64_t Int(int column) const override;
  double Real(int column) const override;
  std::string Text(int column) const override;
  std::string Blob(int column) const override;

 private:
  SqliteDatabase& db_;
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace loophost
