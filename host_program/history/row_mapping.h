#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host_program/history/history_store.h"
#include "host_program/history/summaries/summaries.h"
#include "host_program/history/summaries/summary_retention.h"
#include "host_program/text/local_time.h"

namespace loophost {

// One row of a result, its columns counted from 0: an SQLite statement's
// current row or one row of a PostgreSQL result. Both stores select the
// same columns in the same order for each kind of row below, so one
// mapper reads either.
class StoredRow {
 public:
  virtual bool IsNull(int column) const = 0;
  virtual std::int64_t Int(int column) const = 0;
  virtual double Real(int column) const = 0;
  virtual std::string Text(int column) const = 0;
  virtual std::string Blob(int column) const = 0;

  std::optional<std::int64_t> OptionalInt(int column) const;
  std::optional<double> OptionalReal(int column) const;
  std::optional<std::string> OptionalText(int column) const;

 protected:
  ~StoredRow() = default;
};

// The mappers, each from the columns named; `local` gives the times' texts
// (none: HistoryEntry's times as seconds only).

// id, data_id, model, record_time (the stored text, or NULL), record_seconds,
// record_time_note, stored_seconds, record, host.
HistoryEntry HistoryEntryOf(const StoredRow& row, LocalTextFormatter* local);
// id, kind, data_id, model, signal, signal_name, alarm_id, value, value_text,
// message, active, level, check_kind, (any), stored_seconds, host.
AlarmEntry AlarmEntryOf(const StoredRow& row, LocalTextFormatter& local);
// host, data_id, input, name, unit, unit_number, read_seconds.
PointEntry PointEntryOf(const StoredRow& row, LocalTextFormatter& local);
// start_seconds, then each input's SummaryColumn()s unless `starts_only`.
SpanSummary SpanSummaryOf(const StoredRow& row, std::int64_t span, bool starts_only);
// record_seconds, then each input's ValueColumn(): folded into `summary`.
void FoldSpanRow(const StoredRow& row, SummaryBuilder& summary);
// data_id, span, start_seconds.
SummaryGroup SummaryGroupOf(const StoredRow& row);

// A device's key in the index on (host, data_id) of both stores' tables.
using DeviceKey = std::pair<std::string, std::int64_t>;
// Steps along a table's index: the host's first data id after `after`;
// the first device of the first host after `host`.
using SameHostStep = std::function<std::optional<std::int64_t>(const std::string& host, std::int64_t after)>;
using NextHostStep = std::function<std::optional<DeviceKey>(const std::string& host)>;
// Adds a table's devices of `host` (none: of all hosts) to `found`, from
// each to the next along the index: two seeks a device, however many rows
// each has.
void WalkDevices(const std::optional<std::string>& host, const SameHostStep& same_host,
                 const NextHostStep& next_host, std::set<DeviceKey>& found);
// The devices found that pass the filter's data id, by host and data id;
// summarised where the store keeps summaries and none waits for back-fill.
std::vector<HistoryDevice> HistoryDevicesOf(const std::set<DeviceKey>& found, const EntryFilter& filter,
                                            bool keeps_summaries, const std::set<DeviceKey>& waiting);

}  // namespace loophost
