#include "host_program/record/record_decoding.h"

#include <charconv>
#include <cstring>

namespace loophost {
namespace {

// As printf's "%0*u" writes it, without printf's kilobytes of stack on a
// device's thread (this runs in every round's report).
void AppendPadded(std::string& text, unsigned value, std::size_t width) {
  char digits[16];
  const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto length = static_cast<std::size_t>(end - digits);
  if (length < width) text.append(width - length, '0');
  text.append(digits, length);
}

std::optional<std::string> DecodeTime(const unsigned char* time) {
  const unsigned year = static_cast<unsigned>(time[0]) | static_cast<unsigned>(time[1]) << 8;
  bool all_zero = true;
  for (unsigned i = 0; i < loop_layout::kTimeSize; ++i) all_zero = all_zero && time[i] == 0;
  if (all_zero) return std::nullopt;
  // "%04u-%02u-%02u %02u:%02u:%02u"
  std::string text;
  text.reserve(20);
  AppendPadded(text, year, 4);
  const char separators[] = "-- ::";
  for (unsigned i = 2; i <= 6; ++i) {
    text.push_back(separators[i - 2]);
    AppendPadded(text, time[i], 2);
  }
  return text;
}

}  // namespace

std::optional<DecodedRecord> DecodeRecord(const unsigned char* data, unsigned length) {
  if (data == nullptr || length != kRecordSize) return std::nullopt;
  DecodedRecord record;
  // The record is little-endian; so is every target this host runs on.
  static_assert(sizeof(float) == 4, "float32 values");
  std::memcpy(&record.id, data + loop_layout::kIdOffset, sizeof record.id);
  for (unsigned k = 0; k < kValueCount; ++k)
    std::memcpy(&record.values[k], data + loop_layout::kValuesOffset + sizeof(float) * k, sizeof(float));
  record.time = DecodeTime(data + loop_layout::kTimeOffset);
  return record;
}

std::string ToHex(const unsigned char* data, unsigned length) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * static_cast<std::size_t>(length));
  for (unsigned i = 0; i < length; ++i) {
    hex.push_back(digits[data[i] >> 4]);
    hex.push_back(digits[data[i] & 0x0f]);
  }
  return hex;
}

}  // namespace loophost
