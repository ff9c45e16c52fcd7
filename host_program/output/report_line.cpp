/*
 * Builds the JSON text by hand from one decoding of the bytes. The hex is written whether or not
 * that decoding succeeds, so bytes that are no record can still be read from the line.
 */
#include "host_program/output/report_line.h"

#include <cmath>

#include "host_program/text/float_text.h"
#include "host_program/text/record_decoding.h"

namespace loophost {

std::string FormatReportLine(unsigned data_id, int data_type_id, const unsigned char* data,
                             unsigned length) {
  const std::optional<DecodedRecord> record = DecodeRecord(data, length);
  std::string line = "{\"data_id\":" + std::to_string(data_id) +
                     ",\"data_type_id\":" + std::to_string(data_type_id) + ",\"time\":";
  // A record can decode without a usable time; then only the time is null.
  line += record && record->time ? "\"" + *record->time + "\"" : "null";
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
  // Null data gives an empty text, whatever the length.
  line += ",\"record\":\"" + (data ? ToHex(data, length) : std::string()) + "\"}";
  return line;
}

}  // namespace loophost
