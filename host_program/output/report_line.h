#pragma once

#include <string>

namespace loophost {

// One live report as a single JSON line (no newline):
// {"data_id":N,"data_type_id":N,"time":"YYYY-MM-DD HH:MM:SS"|null,
//  "values":[7 numbers]|null,"record":"hex"}
// "time" and "values" are null when the bytes are not a 39-byte record; a
// value that is not finite is null (JSON has no NaN).
std::string FormatReportLine(unsigned data_id, int data_type_id, const unsigned char* data,
                             unsigned length);

}  // namespace loophost
