#pragma once

#include <string>
#include <vector>

namespace loophost {

// One CSV field. Peer or operator text that a spreadsheet would take for a
// formula (OWASP's CSV injection) is written with a leading single quote
// and quoted; a number the program wrote is never changed.
struct CsvField {
  std::string text;
  bool guarded = false;  // set by CsvText
};

// Text as a CSV field, guarded when it starts with "=", "+", "-", "@", a tab
// or a carriage return. `shown` is what the field holds (the text, or the
// text as a terminal may show it).
CsvField CsvText(const std::string& text, std::string shown);

// One CSV line (RFC 4180): fields with a comma, quote or line break quoted.
std::string CsvRow(const std::vector<std::string>& fields);
std::string CsvRow(const std::vector<CsvField>& fields);

}  // namespace loophost
