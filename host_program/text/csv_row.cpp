#include "host_program/text/csv_row.h"

#include <utility>

namespace loophost {

CsvField CsvText(const std::string& text, std::string shown) {
  const bool formula = !text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos;
  return {std::move(shown), formula};
}

std::string CsvRow(const std::vector<std::string>& fields) {
  std::vector<CsvField> plain;
  plain.reserve(fields.size());
  for (const std::string& field : fields) plain.push_back({field, false});
  return CsvRow(plain);
}

std::string CsvRow(const std::vector<CsvField>& fields) {
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) row += ',';
    const CsvField& field = fields[i];
    if (!field.guarded && field.text.find_first_of(",\"\r\n") == std::string::npos) {
      row += field.text;
      continue;
    }
    row += field.guarded ? "\"'" : "\"";
    for (const char c : field.text) {
      if (c == '"') row += '"';
      row += c;
    }
    row += '"';
  }
  return row;
}

}  // namespace loophost
