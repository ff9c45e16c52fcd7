#pragma once

#include <cstdint>
#include <string>

#include "host_program/health/device_health.h"
#include "host_program/history/history_store.h"
#include "host_program/mqtt/mqtt_message.h"
#include "host_program/output/report_line.h"
#include "host_program/record/loop_record.h"

namespace loophost {

// The topics and JSON payloads loophost publishes (host_program/README.md,
// "MQTT"). Numbers have the report lines' float text; times carry their
// UTC offset ("2026-12-21T20:12:39+01:00").

// "<prefix>/status": "online" or "offline", retained.
std::string StatusTopic(const std::string& prefix);
MqttMessage StatusMessage(const std::string& prefix, bool online);

// "<prefix>/<data_id>/report", retained: a new subscriber gets the last one.
// The payload is the report line's (FormatReportLine).
std::string ReportTopic(const std::string& prefix, unsigned data_id);
MqttMessage ReportMessage(const std::string& prefix, const LoopRecord& record, int data_type_id);

// "<prefix>/<data_id>/alarm": an alarm or change report, not retained.
// `seconds`: when it was raised (Unix time).
MqttMessage AlarmMessage(const std::string& prefix, const AlarmEntry& alarm, std::int64_t seconds);

// "<prefix>/<data_id>/health", retained.
std::string HealthTopic(const std::string& prefix, unsigned data_id);
MqttMessage HealthMessage(const std::string& prefix, const DeviceHealth::Snapshot& health);
// What a health message's "state" says: "failing" after a pass that a
// failed read ended, until a round; "good" after a round; "starting"
// before either.
const char* HealthState(const DeviceHealth::Snapshot& health);

// Unix seconds as local time with its UTC offset.
std::string OffsetTimeText(std::int64_t seconds);

}  // namespace loophost
