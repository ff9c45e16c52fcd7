#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host_program/history/history_store.h"
#include "host_program/history/sqlite/sqlite_handle.h"
#include "host_program/history/summaries/summaries.h"
#include "host_program/history/summaries/summary_retention.h"
#include "host_program/text/local_time.h"

namespace loophost {

// The history in an SQLite file (schema in host_program/README.md). One connection,
// one writer at a time, WAL mode with full sync: a committed transaction
// survives a crash or power loss.
class SqliteHistoryStore final : public HistoryStore, private StoredSpans {
 public:
  // Creates the file and the schema when missing; brings an older schema to
  // the current version (history_schema.h).
  static std::unique_ptr<HistoryStore> OpenForWriting(const std::string& path, const std::string& host_name);
  // The file must exist.
  static std::unique_ptr<HistoryReader> OpenForReading(const std::string& path);

  void AddHistory(const LoopRecord& record) override;
  void AddAlarm(const AlarmEntry& alarm) override;
  void PutPoint(const PointEntry& point) override;

  void Begin(int busy_wait_ms) override;
  void Commit() override;
  void Rollback() override;
  std::uint64_t DeleteHistoryBefore(std::int64_t cutoff, std::uint32_t at_most) override;
  SummaryDeletion DeleteSummariesBefore(const SummaryCutoffs& cutoffs, std::uint32_t at_most) override;
  bool BackfillSummaries() override;

  void VisitHistory(const EntryFilter& filter, const std::function<void(HistoryEntry&&)>& visit) override;
  void VisitAlarms(const EntryFilter& filter, const std::function<void(AlarmEntry&&)>& visit) override;
  std::vector<HistoryDevice> Devices(const EntryFilter& filter) override;
  void VisitSummaries(const SummaryFilter& filter, const std::function<void(SpanSummary&&)>& visit) override;
  std::vector<PointEntry> Points(const EntryFilter& filter) override;

 private:
  SqliteHistoryStore(const std::string& path, SqliteDatabase::Mode mode, std::string host_name);
  std::optional<std::int64_t> LatestRecordSeconds(unsigned data_id) override;
  SummaryBuilder ReadSpan(const SummarySpan& span) override;
  void WriteSpans(const std::vector<ClosedSpan>& spans) override;

  std::mutex mutex_;  // guards db_, its statements and the open spans: one call at a time
  SqliteDatabase db_;
  const std::string host_name_;  // empty when opened for reading
  std::int64_t schema_version_ = 0;
  std::unique_ptr<SqliteStatement> insert_history_;
  std::unique_ptr<SqliteStatement> insert_alarm_;
  std::unique_ptr<SqliteStatement> put_point_;
  std::unique_ptr<SqliteStatement> delete_history_;
  std::unique_ptr<SqliteStatement> select_span_;
  std::unique_ptr<SqliteStatement> last_record_;
  std::unique_ptr<SqliteStatement> delete_summary_;
  // Of 1, 2, 4, ... rows.
  std::array<std::unique_ptr<SqliteStatement>, 6> insert_summaries_;
  std::unique_ptr<SqliteStatement> next_summary_group_;
  std::unique_ptr<SqliteStatement> delete_old_summaries_;
  OpenSpans open_spans_;
  SummaryRetention summary_retention_;
};

}  // namespace loophost
