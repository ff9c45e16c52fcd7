#pragma once

#include <string>

#include "host_program/record/loop_record.h"

namespace loophost {

// The version of every payload loophost writes (report, alarm, health), as
// the schemas under packaging/schema/ hold it. Raised when a key changes
// meaning or goes away; a key added keeps it.
constexpr int kPayloadSchemaVersion = 1;

// One report as a single JSON object (no newline), the same in reports.jsonl
// and over MQTT (packaging/schema/report.schema.json):
// {"schema_version":1,"data_id":N,"data_type_id":N,"model":"...",
//  "time":"YYYY-MM-DDTHH:MM:SS+HH:MM"|null,"local_time":"YYYY-MM-DD HH:MM:SS"|null,
//  ["time_note":"ambiguous"|"skipped",]"values":{"ai_22199":N|null,...}|null,
//  ["names":{...},"units":{...},]"record":"hex"}
// "time" is the record's instant with its offset, null when its local time
// is no calendar time; "values" null when the bytes are not a 39-byte
// record; a value that is not finite is null (JSON has no NaN). "names" and
// "units" are there once the device's inputs were read, each with the inputs
// that told one.
std::string FormatReportLine(const LoopRecord& record, int data_type_id);

// The key of input `k` (element order) in "values", "names" and "units".
std::string InputKey(unsigned k);

}  // namespace loophost
