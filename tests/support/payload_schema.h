#pragma once

#include <string>
#include <vector>

// Payloads checked against the shipped schemas (packaging/schema/) by
// tools/validate_payloads.py, through Debian's python3-jsonschema.
struct KindedPayload {
  std::string kind;  // "report", "alarm", "health" or "status"
  std::string payload;
};

// The kind of a payload published on `topic`: its last level.
std::string PayloadKindOfTopic(const std::string& topic);

// Writes the payloads to `scratch_file` and validates them; empty when all
// pass, else what the validator told (each failing payload and why).
std::string PayloadSchemaFaults(const std::vector<KindedPayload>& payloads, const std::string& scratch_file);
