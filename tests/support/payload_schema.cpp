#include "payload_schema.h"

#include <json/value.h>
#include <json/writer.h>

#include <fstream>
#include <iterator>

#include "child_process.h"

std::string PayloadKindOfTopic(const std::string& topic) { return topic.substr(topic.rfind('/') + 1); }

std::string PayloadSchemaFaults(const std::vector<KindedPayload>& payloads, const std::string& scratch_file) {
  Json::StreamWriterBuilder compact;
  compact["indentation"] = "";
  {
    std::ofstream out(scratch_file, std::ios::trunc);
    for (const KindedPayload& entry : payloads) {
      Json::Value line(Json::objectValue);
      line["kind"] = entry.kind;
      line["payload"] = entry.payload;
      out << Json::writeString(compact, line) << '\n';
    }
  }
  const std::string log = scratch_file + ".log";
  const int status = RunCommand({"python3", ZELK_PAYLOAD_VALIDATOR, ZELK_SCHEMA_DIR, scratch_file}, log);
  if (status == 0) return "";
  std::ifstream in(log);
  return "validator exit " + std::to_string(status) + ":\n" +
         std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
