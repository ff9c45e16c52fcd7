#include "host_program/output/report_line.h"

#include <json/writer.h>

#include <cmath>

#include "host_program/text/float_text.h"
#include "host_program/text/local_time.h"

namespace loophost {
namespace {

// Everything but the record's hex and the labels: ids, model, times and values.
constexpr std::size_t kLineRoom = 512;

void AddQuoted(std::string& line, const std::string& text) {
  line += Json::valueToQuotedString(text.c_str());
}

// ,"key":{"ai_22199":"...",...} of the labels' `field`; nothing when no input told one.
void AddLabelObject(std::string& line, const char* key, const LabelSnapshot& labels,
                    std::string PointLabel::*field) {
  if (!labels) return;
  bool first = true;
  for (unsigned k = 0; k < kValueCount; ++k) {
    const std::string& text = (*labels)[k].*field;
    if (text.empty()) continue;
    line += first ? std::string(",\"") + key + "\":{" : std::string(",");
    first = false;
    line += '"' + InputKey(k) + "\":";
    AddQuoted(line, text);
  }
  if (!first) line += '}';
}

std::size_t LabelRoom(const LabelSnapshot& labels) {
  std::size_t room = 0;
  if (labels)
    for (const PointLabel& label : *labels) room += 2 * (label.name.size() + label.unit.size()) + 64;
  return room;
}

}  // namespace

std::string InputKey(unsigned k) { return "ai_" + std::to_string(InputInstance(k)); }

std::string FormatReportLine(const LoopRecord& record, int data_type_id) {
  const unsigned length = record.bytes.size();
  // Room for the whole line at once: grown step by step, it would leave a
  // freed block of every size behind in each device thread's malloc cache.
  std::string line;
  line.reserve(kLineRoom + 2 * record.model.size() + LabelRoom(record.labels) +
               2 * static_cast<std::size_t>(length));
  line += "{\"schema_version\":";
  line += std::to_string(kPayloadSchemaVersion);
  line += ",\"data_id\":";
  line += std::to_string(record.data_id);
  line += ",\"data_type_id\":";
  line += std::to_string(data_type_id);
  line += ",\"model\":";
  AddQuoted(line, record.model);
  line += ",\"time\":";
  if (record.time.local && record.time.seconds) {
    const std::string& local = *record.time.local;
    line += '"';
    const std::size_t date_end = local.find(' ');
    line.append(local, 0, date_end);
    if (date_end != std::string::npos) {
      line += 'T';  // RFC 3339 between date and time
      line.append(local, date_end + 1, std::string::npos);
    }
    line += OffsetText(record.time.offset);
    line += '"';
  } else {
    line += "null";
  }
  line += ",\"local_time\":";
  if (record.time.local)
    AddQuoted(line, *record.time.local);
  else
    line += "null";
  if (record.time.note) {
    line += ",\"time_note\":";
    AddQuoted(line, *record.time.note);
  }
  line += ",\"values\":";
  if (record.values) {
    for (unsigned k = 0; k < kValueCount; ++k) {
      line += k == 0 ? "{\"" : ",\"";
      line += InputKey(k);
      line += "\":";
      const float value = (*record.values)[k];
      line += std::isfinite(value) ? FloatText(value) : "null";
    }
    line += '}';
  } else {
    line += "null";
  }
  AddLabelObject(line, "names", record.labels, &PointLabel::name);
  AddLabelObject(line, "units", record.labels, &PointLabel::unit);
  line += ",\"record\":\"";
  if (record.bytes.data()) line += ToHex(record.bytes.data(), length);
  line += "\"}";
  return line;
}

}  // namespace loophost
