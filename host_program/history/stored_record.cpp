#include "host_program/history/stored_record.h"

namespace loophost {

std::optional<std::array<float, kValueCount>> StoredRecordValues(std::string_view stored) {
  const std::optional<DecodedRecord> record = DecodeRecord(
      reinterpret_cast<const unsigned char*>(stored.data()), static_cast<unsigned>(stored.size()));
  if (!record) return std::nullopt;
  return record->values;
}

}  // namespace loophost
