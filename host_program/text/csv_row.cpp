/*
 * Joins fields with commas, adding no line ending, and leaves fields without special characters
 * bare.
 */
#include "host_program/text/csv_row.h"

namespace loophost {

std::string CsvRow(const std::vector<std::string>& fields) {
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) row += ',';
    const std::string& field = fields[i];
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
      row += field;
      continue;
    }
    row += '"';
    for (const char c : field) {
      // A quote inside a quoted field is doubled: a"b becomes "a""b".
      if (c == '"') row += '"';
      row += c;
    }
    row += '"';
  }
  return row;
}

}  // namespace loophost
