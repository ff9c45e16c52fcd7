#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host_program/history/history_store.h"
#include "host_program/history/postgres/postgres_connection.h"
#include "host_program/history/postgres/postgres_schema.h"
#include "host_program/history/summaries/summaries.h"
#include "host_program/history/summaries/summary_retention.h"
#include "host_program/text/local_time.h"

namespace loophost {

// The history in a PostgreSQL database that many hosts share (schema in
// host_program/README.md), through libpq. The connection is made at
// opening: a server out of reach or a refused login is an error then. Once
// running, a lost connection fails the transaction under way as
// StoreError::Unavailable and the next Begin connects again.
//
// Every entry written carries this run's id (a row of loophost_runs, made at
// opening) and its sequence number in the run, unique together: the writer
// begins again with the same entries in the same order after a failed
// transaction, so they get the same numbers, and a transaction that did
// commit although its acknowledgement was lost is not written twice
// (INSERT ... ON CONFLICT DO NOTHING).
//
// Statements are bounded on the server (statement_timeout, lock_timeout;
// see the .cpp) and Interrupt cuts the connection a call waits on.
class PostgresHistoryStore final : public HistoryStore, private StoredSpans {
 public:
  static std::unique_ptr<HistoryStore> OpenForWriting(const std::string& uri, const std::string& host_name);
  static std::unique_ptr<HistoryReader> OpenForReading(const std::string& uri);

  void AddHistory(const LoopRecord& record) override;
  void AddAlarm(const AlarmEntry& alarm) override;
  void PutPoint(const PointEntry& point) override;
  void Begin(int busy_wait_ms) override;
  void Commit() override;
  void Rollback() override;
  void Interrupt() override;
  std::uint64_t DeleteHistoryBefore(std::int64_t cutoff, std::uint32_t at_most) override;
  SummaryDeletion DeleteSummariesBefore(const SummaryCutoffs& cutoffs, std::uint32_t at_most) override;
  bool BackfillSummaries() override;
  void VisitHistory(const EntryFilter& filter, const std::function<void(HistoryEntry&&)>& visit) override;
  void VisitAlarms(const EntryFilter& filter, const std::function<void(AlarmEntry&&)>& visit) override;
  std::vector<HistoryDevice> Devices(const EntryFilter& filter) override;
  void VisitSummaries(const SummaryFilter& filter, const std::function<void(SpanSummary&&)>& visit) override;
  std::vector<PointEntry> Points(const EntryFilter& filter) override;

  std::int64_t RunId() const { return run_id_; }

 private:
  PostgresHistoryStore(std::string uri, std::string host_name);
  // The open connection, made again when lost (and the statements prepared on it).
  PgConnection& Connection();
  // Runs `work` on the connection; forgets a connection that broke meanwhile.
  template <typename Work>
  auto Guarded(Work&& work) -> decltype(work(std::declval<PgConnection&>()));
  std::string Sequence();
  // Sent in the transaction's pipeline, or run at once outside a transaction.
  void Insert(const char* statement, const std::vector<PgParam>& params);
  // Sync, a refused entry's index counted from the transaction's start.
  void SyncCounted(PgConnection& connection);
  // Runs a statement whose answer is needed at once, within the transaction.
  PgResult QueryNow(const std::string& sql, const std::vector<PgParam>& params);
  std::optional<std::int64_t> LatestRecordSeconds(unsigned data_id) override;
  SummaryBuilder ReadSpan(const SummarySpan& span) override;
  void WriteSpans(const std::vector<ClosedSpan>& spans) override;
  // A span's row replaced whole; one without entries loses it.
  void SendSummary(const SummarySpan& span, const SummaryBuilder& summary);

  std::mutex mutex_;  // guards the connection and every member after interrupter_: one call at a time
  PgInterrupter interrupter_;  // outlives connection_
  const std::string uri_;
  const std::string where_;
  const std::string host_name_;               // empty when opened for reading
  std::unique_ptr<PgConnection> connection_;  // none while lost
  bool prepared_ = false;                     // the insert statements, on connection_
  unsigned unsynced_ = 0;                     // inserts sent since the pipeline's last sync
  std::int64_t run_id_ = 0;
  std::uint64_t next_sequence_ = 1;
  std::uint64_t transaction_start_ = 1;                   // next_sequence_ when the transaction began
  std::uint64_t synced_ = 1;                              // next_sequence_ at the pipeline's last sync
  std::int64_t schema_version_ = kPostgresSchemaVersion;  // a reader's: the database's
  OpenSpans open_spans_;
  SummaryRetention summary_retention_;
};

}  // namespace loophost
