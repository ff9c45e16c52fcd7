#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bacnet/codec/input_properties.h"
#include "bacnet/client/property_client.h"

namespace loophost {

enum class Verdict { kInService, kMissing, kOutOfService, kUnreliable, kNoAnswer, kUnusable };

// What one analog input said about itself; a property it did not give stays empty.
struct InputProbe {
  std::uint32_t instance = 0;
  Verdict verdict = Verdict::kNoAnswer;
  std::string detail;  // missing: the Error's class and code; unreliable: the reliability; unusable: why
  std::optional<float> present_value;
  std::optional<std::string> name;
  std::optional<std::uint32_t> units;
  std::optional<bacnet::StatusFlags> status_flags;
  std::optional<std::uint32_t> reliability;
  std::optional<bool> out_of_service;
  std::vector<std::string> notes;  // descriptive properties that were refused or unanswered
};

// Reads present-value, then object-name, units, status-flags, reliability
// and out-of-service of each analog input, one request at a time.
std::vector<InputProbe> ProbeInputs(bacnet::PropertyClient& client, const std::vector<std::uint32_t>& instances);

// What an analog input says it measures; what it did not give stays empty.
struct InputLabel {
  std::uint32_t instance = 0;
  std::optional<std::string> name;
  std::optional<std::uint32_t> units;
};

// Reads object-name and units of each input, as ProbeInputs does, one
// request at a time. Nothing once a request goes unanswered: the device is
// silent, and every further request would wait as long.
std::optional<std::vector<InputLabel>> ReadInputLabels(bacnet::PropertyClient& client,
                                                       const std::vector<std::uint32_t>& instances);

// "in service", "missing", "out of service", "unreliable", "no answer", "unusable".
std::string VerdictText(Verdict verdict);

}  // namespace loophost
