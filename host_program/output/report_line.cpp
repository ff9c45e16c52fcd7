#include "host_program/output/report_line.h"

#include <cmath>

#include "host_program/text/float_text.h"

namespace loophost {
namespace {

// Everything but the record's hex: the ids, the time and seven values.
constexpr std::size_t kLineRoom = 256;

}  // namespace

std::string FormatReportLine(const LoopRecord& record, int data_type_id) {
  const unsigned length = record.bytes.size();
  // Room for the whole line at once: grown step by step, it would leave a
  // freed block of every size behind in each device thread's malloc cache.
  std::string line;
  line.reserve(kLineRoom + 2 * static_cast<std::size_t>(length));
  line += "{\"data_id\":";
  line += std::to_string(record.data_id);
  line += ",\"data_type_id\":";
  line += std::to_string(data_type_id);
  line += ",\"time\":";
  if (record.time.local) {
    line += '"';
    line += *record.time.local;
    line += '"';
  } else {
    line += "null";
  }
  line += ",\"values\":";
  if (record.values) {
    line += '[';
    for (unsigned k = 0; k < kValueCount; ++k) {
      if (k > 0) line += ',';
      const float value = (*record.values)[k];
      line += std::isfinite(value) ? FloatText(value) : "null";
    }
    line += ']';
  } else {
    line += "null";
  }
  line += ",\"record\":\"";
  if (record.bytes.data()) line += ToHex(record.bytes.data(), length);
  line += "\"}";
  return line;
}

}  // namespace loophost
