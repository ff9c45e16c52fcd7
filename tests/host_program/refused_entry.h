#pragma once

#include <string>

#include "host_program/history/history_writer.h"
#include "received_record.h"

// `count` entries for the writer: history records of data ids 0, 1, ...,
// except at `odd_one`, an alarm with `message`: one the database (or the
// writer) is to refuse while it takes the others.
inline void AddAroundOneAlarm(loophost::HistoryWriter& writer, unsigned count, unsigned odd_one,
                              const std::string& message) {
  for (unsigned n = 0; n < count; ++n) {
    if (n == odd_one) {
      loophost::AlarmEntry alarm;
      alarm.kind = "threshold";
      alarm.data_id = n;
      alarm.model = "zelk_loop_t_b";
      alarm.signal = "001001001";
      alarm.message = message;
      writer.AddAlarm(alarm);
      continue;
    }
    const unsigned char record[4] = {static_cast<unsigned char>(n), 0, 0, 0};
    writer.AddHistory(ReceivedRecord(n, "zelk_loop_t_b", record, sizeof record));
  }
}

inline std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Text no store takes: Latin-1, not UTF-8.
inline const std::string kNotUtf8 = "Temperatur \xfc" "berschritten";
