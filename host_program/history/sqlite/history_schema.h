#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host_program/history/sqlite/sqlite_handle.h"

namespace loophost {

// Version 1 kept each record as its BLOB only; version 2 adds the seven
// values as REAL columns beside it, so any SQL tool can read them; version
// 3 adds the host that stored each entry, so the histories of several
// hosts can share one database and the same data id stays apart; version 4
// keeps every time with its offset and as seconds since the epoch beside
// it, so a clock change or a reader in another zone shifts nothing, and
// the minute and hour summaries; version 5 keeps the summaries' times of
// min and max as offsets from the span's start, which take a byte or two,
// and adds the points, what each device's inputs say they measure.
constexpr std::int64_t kHistorySchemaVersion = 5;
constexpr std::int64_t kFirstSchemaWithHost = 3;
constexpr std::int64_t kFirstSchemaWithInstants = 4;
constexpr std::int64_t kFirstSchemaWithSummaryOffsets = 5;
constexpr std::int64_t kFirstSchemaWithPoints = 5;

// The columns alarms had before the host, in table order.
extern const char* const kAlarmColumns;

// Creates the schema in a new database and brings an older one to the
// current version in one transaction; the entries it holds get `host_name`
// as their host. Throws StoreError, leaving the file as it was, for a newer
// version or a database that is not loophost's.
void PrepareSchemaForWriting(SqliteDatabase& db, const std::string& path, const std::string& host_name);

// Readers accept every version this program knows and return it; the same
// StoreError otherwise.
std::int64_t CheckSchemaReadable(SqliteDatabase& db, const std::string& path);

// What a reader selects from a file of a version, the same for all:
//   history: id, data_id, model, record_time, record_seconds,
//            record_time_note, stored_seconds, record, host
//   alarms:  the alarm columns, stored_seconds, host
// An older file's local texts are read as times of the reader's zone (they
// were written in it), an hour the clock repeats in storing order.
struct ReadColumns {
  std::string history;
  std::string record_seconds;  // the expression a range of history compares
  std::string alarms;
  std::string stored_seconds;  // the one of alarms
  std::string host;
};
ReadColumns ReadColumnsOf(std::int64_t version);

}  // namespace loophost
