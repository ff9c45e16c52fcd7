#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sqlite_handle.h"

namespace loophost {

struct HistoryEntry {
  std::int64_t id = 0;
  std::string host;  // empty when read from a file older than the host column
  unsigned data_id = 0;
  std::string model;
  std::optional<std::string> record_time;  // from the record's own time field
  std::string stored_at;
  std::string record;  // the bytes as the device handed them over
};

struct AlarmEntry {
  std::int64_t id = 0;
  std::string host;  // as HistoryEntry::host
  std::string kind;  // "threshold", "threshold_bool" or "change_report"
  unsigned data_id = 0;
  std::string model;
  std::string signal;  // signal id, or the key of a threshold_bool
  std::optional<std::string> signal_name;
  std::optional<std::string> alarm_id;
  std::optional<double> value;
  std::optional<std::string> value_text;
  std::optional<std::string> message;
  std::optional<std::int64_t> active;
  std::optional<std::int64_t> level;
  std::optional<std::int64_t> check_kind;  // the host call's kind argument
  std::string stored_at;
};

// Which entries a query returns; times are "YYYY-MM-DD HH:MM:SS", inclusive.
struct EntryFilter {
  std::optional<std::string> host;
  std::optional<unsigned> data_id;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::int64_t> last;  // only the last N of them
};

// The history database (schema in host_program/README.md). One connection,
// one writer at a time, WAL mode with full sync: a committed transaction
// survives a crash or power loss.
class HistoryStore {
 public:
  // Creates the file and the schema when missing; brings an older schema to
  // the current version (history_schema.h), its entries taking `host_name`.
  // Every entry added is stored as this host's.
  static std::unique_ptr<HistoryStore> OpenForWriting(const std::string& path,
                                                      const std::string& host_name);
  // The file must exist and hold a schema version this program knows.
  static std::unique_ptr<HistoryStore> OpenForReading(const std::string& path);
  ~HistoryStore();

  void AddHistory(unsigned data_id, const std::string& model, const unsigned char* data,
                  unsigned length);
  void AddAlarm(const AlarmEntry& alarm);  // id, host and stored_at are the store's

  // Entries added between Begin and Commit are one transaction: all or none
  // survive a crash. Begin fails busy (StoreError::Busy) when another
  // connection writes for longer than `busy_wait_ms`.
  void Begin(int busy_wait_ms);
  void Commit();
  void Rollback();  // never throws

  std::vector<HistoryEntry> History(const EntryFilter& filter);
  // The same entries one at a time, for histories too large to hold; the
  // store stays locked meanwhile, so `visit` must not call it.
  void VisitHistory(const EntryFilter& filter, const std::function<void(HistoryEntry&&)>& visit);
  std::vector<AlarmEntry> Alarms(const EntryFilter& filter);

 private:
  HistoryStore(const std::string& path, SqliteDatabase::Mode mode, std::string host_name);
  bool HasHost() const;

  std::mutex mutex_;
  SqliteDatabase db_;
  const std::string host_name_;  // empty when opened for reading
  std::int64_t schema_version_ = 0;
  std::unique_ptr<SqliteStatement> insert_history_;
  std::unique_ptr<SqliteStatement> insert_alarm_;
};

// The local time now, as the store writes it.
std::string LocalTimeNow();

}  // namespace loophost
