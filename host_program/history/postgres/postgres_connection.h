#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_program/history/postgres/postgres_interrupter.h"
#include "host_program/history/row_mapping.h"
#include "host_program/history/store_error.h"

struct pg_conn;
struct pg_result;

namespace loophost {

// One parameter of a statement: text, raw bytes (bytea), or NULL.
struct PgParam {
  std::optional<std::string> value;
  bool bytes = false;

  static PgParam Text(std::string text) { return {std::move(text), false}; }
  static PgParam Bytes(std::string data) { return {std::move(data), true}; }
  static PgParam Null() { return {}; }
  template <typename T>
  static PgParam Of(const std::optional<T>& value) {
    return value ? Text(*value) : Null();
  }
};

// The rows of a statement; columns read as text.
class PgResult {
 public:
  explicit PgResult(pg_result* result);
  int Rows() const;
  bool IsNull(int row, int column) const;
  std::string Text(int row, int column) const;
  std::string Bytes(int row, int column) const;  // a bytea column's bytes

 private:
  std::unique_ptr<pg_result, void (*)(pg_result*)> result_;
};

// One row of a result, for the history's mappers: the numbers parsed from
// their text.
class PgRow final : public StoredRow {
 public:
  PgRow(const PgResult& result, int row) : result_(result), row_(row) {}
  bool IsNull(int column) const override { return result_.IsNull(row_, column); }
  std::int64_t Int(int column) const override { return std::stoll(result_.Text(row_, column)); }
  double Real(int column) const override { return std::stod(result_.Text(row_, column)); }
  std::string Text(int column) const override { return result_.Text(row_, column); }
  std::string Blob(int column) const override { return result_.Bytes(row_, column); }

 private:
  const PgResult& result_;
  int row_;
};

// An open libpq connection; closed when this goes. Failures are StoreError:
// kUnavailable when the server cannot be reached or the connection broke
// (the same work may succeed once it is back), kBusy for a serialisation
// failure or deadlock, kFailed otherwise. `where` starts every message.
class PgConnection {
 public:
  // Connects at once; an unreachable server or a refused login throws.
  // `interrupter` (if any) watches the connection's socket while it lives;
  // `server_options` ("-c name=value ...") come before the URI's own.
  PgConnection(const std::string& uri, std::string where, PgInterrupter* interrupter = nullptr,
               const std::string& server_options = "");
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Fixed SQL text of this program, never text built from input.
  void Execute(const char* sql);
  PgResult Query(const char* sql, const std::vector<PgParam>& params = {});
  // The rows one at a time (a result of one row each), in bounded memory.
  void Stream(const char* sql, const std::vector<PgParam>& params,
              const std::function<void(const PgResult&)>& row);
  void Prepare(const char* name, const char* sql);
  PgResult RunPrepared(const char* name, const std::vector<PgParam>& params);
  const std::string& Where() const { return where_; }

  // Statements sent without waiting for each reply (libpq's pipeline mode),
  // for the many inserts of one transaction: Send queues one, Sync waits
  // for the replies of all those sent and throws the first failure. Sync
  // often enough that the replies waiting stay small: the server stops
  // reading while its replies go unread.
  void EnterPipeline();
  void Send(const char* name, const std::vector<PgParam>& params);
  void Sync();
  void ExitPipeline();
  bool InPipeline() const;

 private:
  PgResult Checked(pg_result* result, const char* what);

  pg_conn* connection_ = nullptr;
  std::string where_;
  PgInterrupter* interrupter_;
};

}  // namespace loophost
