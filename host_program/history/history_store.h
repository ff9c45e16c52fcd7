#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_program/history/store_error.h"
#include "host_program/history/summaries/summaries.h"
#include "host_program/history/summaries/summary_retention.h"
#include "host_program/record/loop_record.h"

namespace loophost {

struct HistoryEntry {
  std::int64_t id = 0;
  std::string host;  // empty when read from a file older than the host column
  unsigned data_id = 0;
  std::string model;
  // The record's own time field as the reader's local time with its
  // offset; a time that is no calendar time as the device gave it.
  std::optional<std::string> record_time;
  std::optional<std::int64_t> record_seconds;  // its instant, since the epoch
  // "ambiguous" or "skipped" where the host's clock changed at that local
  // time; the instant is then the one nearest stored_at.
  std::optional<std::string> record_time_note;
  std::string stored_at;  // local time with its offset
  std::int64_t stored_seconds = 0;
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
  std::string stored_at;                   // as HistoryEntry::stored_at
  std::int64_t stored_seconds = 0;
};

// What one analog input of a device says it measures, read from the device
// when it is set up (and again when it moves): one per host, data id and
// input, replaced when read again. A property the device did not give is
// empty.
struct PointEntry {
  std::string host;  // the store's when added
  unsigned data_id = 0;
  std::uint32_t input = 0;                   // the analog input's instance
  std::optional<std::string> name;           // its object-name
  std::optional<std::string> unit;           // its units, named as the standard does
  std::optional<std::uint32_t> unit_number;  // the same, as the enumeration's number
  std::int64_t read_seconds = 0;             // when it was read, since the epoch
  std::string read_at;                       // the same as local time with its offset; filled by readers
};

// Which entries a query returns; times are seconds since the epoch,
// inclusive, of the record's time (history) or stored_at (alarms).
struct EntryFilter {
  std::optional<std::string> host;
  std::optional<unsigned> data_id;
  std::optional<std::int64_t> from;
  std::optional<std::int64_t> to;
  std::optional<std::int64_t> last;  // only the last N of them
  // False: the entries carry their times as seconds only, no texts (a
  // chart of a year needs no text for 6 million of them).
  bool times_as_text = true;
};

// Which summaries a read returns: one span length (60 or 3600), and the
// spans that start within [first_start, last_start], seconds since the epoch.
struct SummaryFilter {
  std::string host;
  unsigned data_id = 0;
  std::int64_t span = 60;
  std::optional<std::int64_t> first_start;
  std::optional<std::int64_t> last_start;
  // Only which spans have entries: their starts, the inputs left empty
  // (a year of minutes read in a fraction of the time).
  bool starts_only = false;
};

// A device with history entries (a host and a data id).
struct HistoryDevice {
  std::string host;
  unsigned data_id = 0;
  // False while its older entries wait to be summarised (after a migration):
  // until then only its raw rows tell all.
  bool summarised = true;
};

// The first text field of an entry that no store takes (not UTF-8, or
// holding a NUL), by its column name; nothing when all are fine. The writer
// refuses such an entry before any store sees it, so both stores treat it
// alike.
std::optional<std::string> UnstorableText(const std::string& model, const AlarmEntry* alarm);
std::optional<std::string> UnstorableText(const PointEntry& point);

// The history database: an SQLite file (the default, embedded) or a
// PostgreSQL database that many hosts share (opened by host_program/history/open/).
// Schemas in host_program/README.md. Each store is both sides below: one
// writer thread at a time adds entries in transactions through the sink;
// readers select through the reader.

// The writing side: entries, transactions, retention and back-fill.
class HistorySink {
 public:
  virtual ~HistorySink() = default;

  // The record's values, its time and its bytes; not its labels.
  virtual void AddHistory(const LoopRecord& record) = 0;
  virtual void AddAlarm(const AlarmEntry& alarm) = 0;  // id, host and stored_at are the store's
  // Replaces the point of this host, data id and input (host and read_at are the store's).
  virtual void PutPoint(const PointEntry& point) = 0;

  // Entries added between Begin and Commit are one transaction: all or none
  // survive a crash. Begin fails busy (StoreError::Busy) when another
  // connection writes for longer than `busy_wait_ms`; any step fails
  // StoreError::Unavailable when a database server is out of reach. After a
  // failure (and Rollback), the next transaction of entries begins with the
  // same entries, in the same order, and perhaps more after them (a full
  // disk's retention may come between). A failure
  // StoreError::Refused is one entry's data refused (its Entry(), or the
  // entry being added): the next transaction may leave that one out.
  // The summaries of the spans a transaction's entries close are written at
  // its commit (and a rollback drops them); outside a transaction, at once.
  virtual void Begin(int busy_wait_ms) = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;  // never throws
  // From another thread, at a stop that can wait no longer: the call the
  // writer waits in fails at once (StoreError::Unavailable), and so does
  // every later one. A store whose every wait is bounded already (SQLite's
  // busy timeout) does nothing.
  virtual void Interrupt() {}
  // Outside a transaction, after a failure StoreError::Full: the store lets
  // go of room it keeps on the disk for this, so that deleting old entries
  // can run; KeepReserve, once entries are written again and at each look
  // of retention, keeps it again where the disk has room for it and as
  // much beside. A store without one does nothing.
  virtual void ReleaseReserve() {}
  virtual void KeepReserve() {}
  // Within a transaction: deletes at most `at_most` of this host's history
  // entries stored before `cutoff` (seconds since the epoch), the oldest
  // first, so what is left of a device is always its newest entries.
  // Returns how many went.
  virtual std::uint64_t DeleteHistoryBefore(std::int64_t cutoff, std::uint32_t at_most) = 0;
  // Within a transaction: deletes at most `at_most` of this host's
  // summaries of spans that ended by their span length's cutoff, each
  // device's oldest first, going on at the next call.
  virtual SummaryDeletion DeleteSummariesBefore(const SummaryCutoffs& cutoffs, std::uint32_t at_most) = 0;
  // Within a transaction: makes the summaries of one hour of one device
  // whose entries came from before the summaries (a migrated database),
  // the oldest first. False when none is left.
  virtual bool BackfillSummaries() = 0;
};

// The reading side: entries, summaries, devices, points, alarms: what the
// report, the query and the commands that read take.
class HistoryReader {
 public:
  virtual ~HistoryReader() = default;

  std::vector<HistoryEntry> History(const EntryFilter& filter);
  // The same entries one at a time, for histories too large to hold; the
  // store stays locked meanwhile, so `visit` must not call it.
  virtual void VisitHistory(const EntryFilter& filter, const std::function<void(HistoryEntry&&)>& visit) = 0;
  std::vector<AlarmEntry> Alarms(const EntryFilter& filter);
  // The same alarms one at a time, as VisitHistory.
  virtual void VisitAlarms(const EntryFilter& filter, const std::function<void(AlarmEntry&&)>& visit) = 0;

  // The devices with history entries that pass the filter's host and data
  // id (not its times), by host and data id.
  virtual std::vector<HistoryDevice> Devices(const EntryFilter& filter) = 0;
  // One device's summaries of one span length, in time order; none from a
  // database older than the summaries.
  virtual void VisitSummaries(const SummaryFilter& filter,
                              const std::function<void(SpanSummary&&)>& visit) = 0;
  // The points of the filter's host and data id (its times and `last` do
  // not apply), by host, data id and input; none in a database from before
  // they were kept.
  virtual std::vector<PointEntry> Points(const EntryFilter& filter) = 0;
};

// A store opened for writing: both sides, the writer thread taking the sink.
class HistoryStore : public HistorySink, public HistoryReader {};

}  // namespace loophost
