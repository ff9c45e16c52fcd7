#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <ctime>
#include <string>
#include <vector>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "host_program/record/record_decoding.h"
#include "loop_record.h"
#include "simulator_config.h"
#include "received_record.h"

// A history of one loop device with the simulated field device's default
// inputs: records every 5 s around now, a stretch without records in the
// middle, and an alarm raised, one cleared and a change report stored now,
// inside the records' span.
struct KnownHistory {
  static constexpr unsigned kDataId = 1001;
  static constexpr int kSlots = 40;      // 5-s passes
  static constexpr int kGapFirst = 20;   // passes 20..23 missing: a 25-s stretch
  static constexpr int kGapLast = 23;
  static constexpr int kRecords = kSlots - (kGapLast - kGapFirst + 1);
  std::vector<std::int64_t> times;  // of the stored records, seconds since the epoch
};

inline KnownHistory WriteKnownHistory(const std::string& db) {
  KnownHistory history;
  const std::unique_ptr<loophost::HistoryStore> store = loophost::OpenHistoryForWriting(db, "desk");
  const auto inputs = bacnet::DefaultLoopInputs();
  // The alarms go in at "now": the records run from two minutes before to
  // over a minute after, so the alarms fall inside their span.
  const std::int64_t start = static_cast<std::int64_t>(std::time(nullptr)) - 120;
  for (int slot = 0; slot < KnownHistory::kSlots; ++slot) {
    if (slot >= KnownHistory::kGapFirst && slot <= KnownHistory::kGapLast) continue;
    float values[7];
    for (unsigned k = 0; k < 7; ++k)
      values[k] = bacnet::ValueAt(inputs.at(loophost::InputInstance(k)), 5.0 * slot,
                                  static_cast<std::size_t>(slot));
    const std::int64_t time = start + 5 * slot;
    const std::vector<unsigned char> record = LoopRecordBytes(KnownHistory::kDataId, values, time);
    store->AddHistory(ReceivedRecord(KnownHistory::kDataId, "zelk_loop_t_b", record.data(),
                      static_cast<unsigned>(record.size())));
    history.times.push_back(time);
  }
  loophost::AlarmEntry alarm;
  alarm.kind = "threshold_bool";
  alarm.data_id = KnownHistory::kDataId;
  alarm.model = "zelk_loop_t_b";
  alarm.signal = "loop_input_3";
  alarm.alarm_id = "001003003";
  alarm.value_text = "1";
  alarm.message = "Loop input 3 <out of range> & \"high\"";  // text the page must escape
  alarm.active = 1;
  alarm.level = 2;
  alarm.check_kind = 0;
  store->AddAlarm(alarm);
  alarm.active = 0;
  store->AddAlarm(alarm);
  loophost::AlarmEntry change;
  change.kind = "change_report";
  change.data_id = KnownHistory::kDataId;
  change.model = "zelk_loop_t_b";
  change.signal = "001001002";
  change.value = 27.5;
  store->AddAlarm(change);
  return history;
}
