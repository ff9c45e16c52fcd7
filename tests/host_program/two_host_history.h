#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "known_history.h"
#include "received_record.h"

// One database written by two hosts, one after the other, whose devices
// share data id 1001: "north" stores six records (values 10 + k) and an
// alarm raised, plus two of device 1002; "south" four records of 1001
// (values 50 + k) and a change report.
struct TwoHostHistory {
  static constexpr unsigned kSharedId = 1001;
  static constexpr unsigned kNorthOnlyId = 1002;
  static constexpr int kNorthRecords = 6;
  static constexpr int kSouthRecords = 4;
  static constexpr int kNorthOnlyRecords = 2;
  // The bases lie far enough apart that a value tells its host: north's seven run from 10 to 16,
  // south's from 50 to 56.
  static constexpr float kNorthBase = 10;
  static constexpr float kSouthBase = 50;
};

inline void WriteHostHistory(const std::string& db, const std::string& host,
                             const std::vector<std::pair<unsigned, int>>& records, float base,
                             loophost::AlarmEntry alarm) {
  const auto store = loophost::OpenHistoryForWriting(db, host);
  const std::int64_t start = static_cast<std::int64_t>(std::time(nullptr)) - 60;
  for (const auto& [data_id, count] : records)
    for (int i = 0; i < count; ++i) {
      float values[7];
      for (unsigned k = 0; k < 7; ++k) values[k] = base + static_cast<float>(k);
      const std::vector<unsigned char> record = LoopRecordBytes(data_id, values, start + 5 * i);
      store->AddHistory(ReceivedRecord(data_id, "zelk_loop_t_b", record.data(), static_cast<unsigned>(record.size())));
    }
  alarm.data_id = TwoHostHistory::kSharedId;
  alarm.model = "zelk_loop_t_b";
  alarm.host = "ignored: the store's host is stored";
  store->AddAlarm(alarm);
}

inline void WriteTwoHostHistory(const std::string& db) {
  loophost::AlarmEntry raised;
  raised.kind = "threshold_bool";
  raised.signal = "loop_input_1";
  raised.alarm_id = "001003001";
  raised.active = 1;
  WriteHostHistory(db, "north",
                   {{TwoHostHistory::kSharedId, TwoHostHistory::kNorthRecords},
                    {TwoHostHistory::kNorthOnlyId, TwoHostHistory::kNorthOnlyRecords}},
                   TwoHostHistory::kNorthBase, raised);
  // A change report carries a value and leaves the alarm id and active state as AlarmEntry sets
  // them.
  loophost::AlarmEntry change;
  change.kind = "change_report";
  change.signal = "001001002";
  change.value = 51.5;
  WriteHostHistory(db, "south", {{TwoHostHistory::kSharedId, TwoHostHistory::kSouthRecords}},
                   TwoHostHistory::kSouthBase, change);
}
