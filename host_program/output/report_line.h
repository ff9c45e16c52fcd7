#pragma once

#include <string>

#include "host_program/record/loop_record.h"

namespace loophost {

// One live report as a single JSON line (no newline):
// {"data_id":N,"data_type_id":N,"time":"YYYY-MM-DD HH:MM:SS"|null,
//  "values":[7 numbers]|null,"record":"hex"}
// "time" and "values" are null when the bytes are not a 39-byte record; a
// value that is not finite is null (JSON has no NaN).
std::string FormatReportLine(const LoopRecord& record, int data_type_id);

}  // namespace loophost
