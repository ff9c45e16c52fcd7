#include "host_program/output/report_line.h"

#include <cmath>

#include "host_program/text/float_text.h"
#include "host_program/text/record_decoding.h"

namespace loophost {
namespace {

// Everything but the record's hex: the ids, the time and seven values.
constexpr std::size_t kLineRoom = 256;

}  // namespace

std::string FormatReportLine(unsigned data_id, int data_type_id, const unsigned char* data,
                             unsigned length) {
  const std::optional<DecodedRecord> record = DecodeRecord(data, length);
  // Room for the whole line at once: grown step by step, it would leave a
  // freed block of every size behind in each device thread's malloc cache.
  std::string line;
  line.reserve(kLineRoom + 2 * static_cast<std::size_t>(length));
  line += "{\"data_id\":";
  line += std::to_string(data_id);
  line += ",\"data_type_id\":";
  line += std::to_string(data_type_id);
  line += ",\"time\":";
  if (record && record->time) {
    line += '"';
    line += *record->time;
    line += '"';
  } else {
    line += "null";
  }
  line += ",\"values\":";
  if (record) {
    line += '[';
    for (unsigned k = 0; k < kValueCount; ++k) {
      if (k > 0) line += ',';
      const float value = record->values[k];
      line += std::isfinite(value) ? FloatText(value) : "null";
    }
    line += ']';
  } else {
    line += "null";
  }
  line += ",\"record\":\"";
  if (data) line += ToHex(data, length);
  line += "\"}";
  return line;
}

}  // namespace loophost
