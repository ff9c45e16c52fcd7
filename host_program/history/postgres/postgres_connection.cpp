#include "host_program/history/postgres/postgres_connection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

namespace loophost {
namespace {

// libpq's message on one line: its line breaks (and the indents after them) as one space.
std::string Trimmed(const std::string& text) {
  // A break is only noted, and becomes a space when more text follows: "a\n\tb\n" gives "a b",
  // with no space at the end.
  std::string line;
  bool breaking = false;
  for (const char c : text) {
    if (c == '\n') {
      breaking = true;
    } else if (!(breaking && (c == '\t' || c == ' '))) {
      if (breaking && !line.empty()) line += ' ';
      breaking = false;
      line += c;
    }
  }
  return line;
}

StoreError::Kind KindOf(const PGconn* connection, const PGresult* result) {
  if (PQstatus(connection) != CONNECTION_OK) return StoreError::Kind::kUnavailable;
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const std::string code = state ? state : "";
  // 08: connection exception; 57P01 to 57P03: the server shuts down or starts.
  if (code.rfind("08", 0) == 0 || code.rfind("57P0", 0) == 0) return StoreError::Kind::kUnavailable;
  // 40001, 40P01: serialisation failure, deadlock; 55P03: lock_timeout; 57014: statement_timeout.
  if (code == "40001" || code == "40P01" || code == "55P03" || code == "57014")
    return StoreError::Kind::kBusy;
  // 22: data exception (text not valid in the encoding, a value out of range); 23: a constraint.
  if (code.rfind("22", 0) == 0 || code.rfind("23", 0) == 0) return StoreError::Kind::kRefused;
  // 53100: disk_full, on the server's disk.
  if (code == "53100") return StoreError::Kind::kFull;
  return StoreError::Kind::kFailed;
}

// Parallel arrays as libpq takes them. They point into params, which must outlive them; a missing
// value becomes a null pointer, which libpq sends as SQL NULL.
struct ParamArrays {
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;

  explicit ParamArrays(const std::vector<PgParam>& params) {
    for (const PgParam& param : params) {
      values.push_back(param.value ? param.value->data() : nullptr);
      lengths.push_back(param.value ? static_cast<int>(param.value->size()) : 0);
      formats.push_back(param.bytes ? 1 : 0);
    }
  }
};

// The URI's own server options (or PGOPTIONS), after `ours`: the server
// takes the last of each setting, so the URI's override.
std::string ServerOptions(const std::string& uri, const std::string& ours) {
  std::string theirs;
  const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
      PQconninfoParse(uri.c_str(), nullptr), &PQconninfoFree);
  for (const PQconninfoOption* option = options.get(); option && option->keyword; ++option)
    if (std::string(option->keyword) == "options" && option->val) theirs = option->val;
  if (theirs.empty())
    if (const char* environment = std::getenv("PGOPTIONS")) theirs = environment;
  return theirs.empty() ? ours : ours + " " + theirs;
}

// A connection attempt of libpq's (given up after connect_timeout, 5 s
// unless the URI says otherwise), in steps, so that its socket is watched
// by the interrupter from the start.
class Attempt {
 public:
  Attempt(PGconn* connection, PgInterrupter* interrupter)
      : connection_(connection), interrupter_(interrupter) {}

  // Empty when connected; else why not.
  std::string Run() {
    if (!connection_) return "out of memory";
    const auto deadline = std::chrono::steady_clock::now() + Timeout();
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    int watched = -1;
    for (;;) {
      if (PQstatus(connection_) == CONNECTION_BAD) return Trimmed(PQerrorMessage(connection_));
      if (interrupter_ && PQsocket(connection_) != watched)
        interrupter_->Watch(watched = PQsocket(connection_));
      if (interrupter_ && interrupter_->Interrupted()) return "the stop cut the connection attempt";
      if (state == PGRES_POLLING_OK) return "";
      if (state == PGRES_POLLING_FAILED) return Trimmed(PQerrorMessage(connection_));
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "timeout expired";
      pollfd wait{PQsocket(connection_),
                  static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
      const int ready = poll(&wait, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) return std::string("poll: ") + std::strerror(errno);
      if (ready > 0) state = PQconnectPoll(connection_);
    }
  }

 private:
  std::chrono::seconds Timeout() const {
    long seconds = 5;
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfo(connection_),
                                                                               &PQconninfoFree);
    for (const PQconninfoOption* option = options.get(); option && option->keyword; ++option)
      if (std::string(option->keyword) == "connect_timeout" && option->val && *option->val)
        seconds = std::strtol(option->val, nullptr, 10);
    // As libpq: less than 2 s is 2 s; "0" (wait for ever) is bounded all the same.
    return std::chrono::seconds(seconds <= 0 ? 5 : std::max(seconds, 2L));
  }

  PGconn* connection_;
  PgInterrupter* interrupter_;
};

// A server that stops answering holds no thread for long: a connection
// attempt gives up after 5 s, a TCP peer that acknowledges nothing after
// 10 s, a silent one after 25 s; `server_options` bound each statement.
// Before the URI's own parameters, which override them.
PGconn* Start(const std::string& uri, const std::string& server_options) {
  const std::string options = ServerOptions(uri, server_options);
  const char* const keys[] = {"connect_timeout",
                              "tcp_user_timeout",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "dbname",
                              options.empty() ? nullptr : "options",
                              nullptr};
  const char* const values[] = {"5", "10000", "10", "5", "3", uri.c_str(), options.c_str(), nullptr};
  return PQconnectStartParams(keys, values, 1);
}

}  // namespace

PgResult::PgResult(pg_result* result) : result_(result, &PQclear) {}
int PgResult::Rows() const { return PQntuples(result_.get()); }
bool PgResult::IsNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
std::string PgResult::Text(int row, int column) const {
  return std::string(PQgetvalue(result_.get(), row, column),
                     static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}
std::string PgResult::Bytes(int row, int column) const {
  std::size_t length = 0;
  unsigned char* bytes = PQunescapeBytea(
      reinterpret_cast<const unsigned char*>(PQgetvalue(result_.get(), row, column)), &length);
  if (!bytes) throw StoreError("out of memory reading a bytea column");
  std::string data(reinterpret_cast<const char*>(bytes), length);
  PQfreemem(bytes);
  return data;
}

PgConnection::PgConnection(const std::string& uri, std::string where, PgInterrupter* interrupter,
                           const std::string& server_options)
    : connection_(Start(uri, server_options)), where_(std::move(where)), interrupter_(interrupter) {
  const std::string why = Attempt(connection_, interrupter_).Run();
  if (why.empty()) {
    // The server's notices ("... already exists, skipping") are no news for the operator.
    PQsetNoticeProcessor(
        connection_, [](void*, const char*) {}, nullptr);
    return;
  }
  if (interrupter_) interrupter_->Forget();
  PQfinish(connection_);
  connection_ = nullptr;
  throw StoreError(where_ + ": cannot connect: " + why, StoreError::Kind::kUnavailable);
}

PgConnection::~PgConnection() {
  if (interrupter_) interrupter_->Forget();
  PQfinish(connection_);
}

// Throws for a null result, which other methods use to report a call that libpq would not accept;
// the reason is then on the connection.
PgResult PgConnection::Checked(pg_result* raw, const char* what) {
  // Owned before anything can throw, so a failed result is freed too.
  PgResult result(raw);
  const ExecStatusType status = PQresultStatus(raw);
  if (raw && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE))
    return result;
  const std::string why = Trimmed(raw ? PQresultErrorMessage(raw) : PQerrorMessage(connection_));
  throw StoreError(where_ + ": " + what + ": " + why, KindOf(connection_, raw));
}

void PgConnection::Execute(const char* sql) { Checked(PQexec(connection_, sql), "statement"); }

PgResult PgConnection::Query(const char* sql, const std::vector<PgParam>& params) {
  const ParamArrays arrays(params);
  return Checked(PQexecParams(connection_, sql, static_cast<int>(params.size()), nullptr,
                              arrays.values.data(), arrays.lengths.data(), arrays.formats.data(), 0),
                 "query");
}

void PgConnection::Stream(const char* sql, const std::vector<PgParam>& params,
                          const std::function<void(const PgResult&)>& row) {
  const ParamArrays arrays(params);
  if (!PQsendQueryParams(connection_, sql, static_cast<int>(params.size()), nullptr, arrays.values.data(),
                         arrays.lengths.data(), arrays.formats.data(), 0) ||
      !PQsetSingleRowMode(connection_))
    Checked(nullptr, "query");
  // Every result is taken, also after a failure, so the connection is ready again.
  std::exception_ptr failure;
  while (PGresult* raw = PQgetResult(connection_)) {
    if (failure) {
      PQclear(raw);
      continue;
    }
    try {
      const PgResult result = Checked(raw, "query");
      if (result.Rows() == 1) row(result);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void PgConnection::EnterPipeline() {
  if (!PQenterPipelineMode(connection_)) Checked(nullptr, "pipeline");
}

// Only queues the statement; the server's verdict on it comes out in Sync, not here.
void PgConnection::Send(const char* name, const std::vector<PgParam>& params) {
  const ParamArrays arrays(params);
  if (!PQsendQueryPrepared(connection_, name, static_cast<int>(params.size()), arrays.values.data(),
                           arrays.lengths.data(), arrays.formats.data(), 0))
    Checked(nullptr, name);
}

void PgConnection::Sync() {
  if (!PQpipelineSync(connection_)) Checked(nullptr, "pipeline sync");
  std::optional<StoreError> failure;
  // A result per statement, each followed by a null; the sync's own result last.
  int nulls = 0;
  std::size_t statement = 0;  // of those sent since the last sync
  for (;;) {
    PGresult* raw = PQgetResult(connection_);
    if (!raw) {
      if (++nulls > 1) Checked(nullptr, "pipeline");  // nothing more will come: the connection broke
      continue;
    }
    nulls = 0;
    if (PQresultStatus(raw) == PGRES_PIPELINE_SYNC) {
      PQclear(raw);
      break;
    }
    const std::size_t at = statement++;
    if (failure || PQresultStatus(raw) == PGRES_PIPELINE_ABORTED) {
      PQclear(raw);
      continue;
    }
    try {
      Checked(raw, "insert");
    } catch (const StoreError& error) {
      failure = error.Refused() ? StoreError(error.what(), StoreError::Kind::kRefused, at) : error;
    }
  }
  if (failure) throw *failure;
}

// libpq refuses to leave the mode while results are outstanding, so Sync must have taken them all.
void PgConnection::ExitPipeline() {
  if (!PQexitPipelineMode(connection_)) Checked(nullptr, "pipeline end");
}

bool PgConnection::InPipeline() const { return PQpipelineStatus(connection_) != PQ_PIPELINE_OFF; }

void PgConnection::Prepare(const char* name, const char* sql) {
  // No parameter types are given, so the server infers them from the statement.
  Checked(PQprepare(connection_, name, sql, 0, nullptr), "prepare");
}

PgResult PgConnection::RunPrepared(const char* name, const std::vector<PgParam>& params) {
  const ParamArrays arrays(params);
  return Checked(PQexecPrepared(connection_, name, static_cast<int>(params.size()), arrays.values.data(),
                                arrays.lengths.data(), arrays.formats.data(), 0),
                 name);
}

}  // namespace loophost
