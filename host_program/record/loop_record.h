#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "host_program/record/point_labels.h"
#include "host_program/record/record_decoding.h"
#include "host_program/record/record_time.h"

namespace loophost {

// The bytes as the device handed them over: a record's held in place, so a
// round allocates nothing for them; those of another length on the heap.
class RecordBytes {
 public:
  RecordBytes() = default;
  // `data` may be null: none were handed over.
  RecordBytes(const unsigned char* data, unsigned length);

  const unsigned char* data() const;  // null when none were handed over
  unsigned size() const;

 private:
  std::array<unsigned char, kRecordSize> record_{};
  bool is_record_ = false;
  std::optional<std::string> other_;  // bytes of another length
};

// One record of a device as the host's services took it, decoded once for
// every sink. A record whose length is not the record's keeps its bytes,
// with no values and no time.
struct LoopRecord {
  unsigned data_id = 0;
  std::string model;
  // The seven values, by element order; nothing for bytes that are no record.
  std::optional<std::array<float, kValueCount>> values;
  RecordTime time;
  RecordBytes bytes;
  std::chrono::system_clock::time_point received{};
  LabelSnapshot labels;  // the device's inputs' labels, null until read
};

// Decodes the bytes once; the record's own time is resolved by `clock`
// nearest to `received`.
LoopRecord MakeLoopRecord(unsigned data_id, const std::string& model, const unsigned char* data,
                          unsigned length, std::chrono::system_clock::time_point received, LocalClock& clock,
                          LabelSnapshot labels = nullptr);

}  // namespace loophost
