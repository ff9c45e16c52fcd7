#include "host_program/record/loop_record.h"

#include <cstring>

namespace loophost {

RecordBytes::RecordBytes(const unsigned char* data, unsigned length) {
  if (data == nullptr) return;
  if (length == kRecordSize) {
    std::memcpy(record_.data(), data, kRecordSize);
    is_record_ = true;
  } else {
    other_.emplace(reinterpret_cast<const char*>(data), length);
  }
}

const unsigned char* RecordBytes::data() const {
  if (is_record_) return record_.data();
  return other_ ? reinterpret_cast<const unsigned char*>(other_->data()) : nullptr;
}

unsigned RecordBytes::size() const {
  if (is_record_) return kRecordSize;
  return other_ ? static_cast<unsigned>(other_->size()) : 0;
}

LoopRecord MakeLoopRecord(unsigned data_id, const std::string& model, const unsigned char* data,
                          unsigned length, std::chrono::system_clock::time_point received, LocalClock& clock,
                          LabelSnapshot labels) {
  LoopRecord record;
  record.data_id = data_id;
  record.model = model;
  std::optional<DecodedRecord> decoded = DecodeRecord(data, length);
  if (decoded) record.values = decoded->values;
  record.time = ResolveRecordTime(clock, decoded ? std::move(decoded->time) : std::nullopt,
                                  std::chrono::system_clock::to_time_t(received));
  record.bytes = RecordBytes(data, length);
  record.received = received;
  record.labels = std::move(labels);
  return record;
}

}  // namespace loophost
