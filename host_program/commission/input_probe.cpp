#include "host_program/commission/input_probe.h"

#include <cmath>
#include <limits>

#include "bacnet/codec/error_names.h"
#include "bacnet/codec/reliability_names.h"
#include "bacnet/codec/types.h"

namespace loophost {
namespace {

using bacnet::PropertyValue;
using bacnet::ReplyOutcome;

bacnet::PropertyReference Of(std::uint32_t instance, std::uint32_t property) {
  return bacnet::PropertyReference{bacnet::ObjectId{bacnet::kObjectAnalogInput, instance}, property,
                                   {}};
}

enum class Read { kTaken, kRefused, kNoAnswer };

// A descriptive property into `field` by `take`; its refusal or silence as a note.
template <typename T, typename Take>
Read ReadInto(bacnet::PropertyClient& client, std::uint32_t instance, std::uint32_t property, const char* what,
              std::optional<T>& field, Take take, std::vector<std::string>& notes) {
  const std::optional<bacnet::PropertyReply> reply = client.Read(Of(instance, property));
  if (!reply) {
    notes.push_back(std::string(what) + ": no answer");
    return Read::kNoAnswer;
  }
  if (reply->outcome.kind == ReplyOutcome::Kind::kError) {
    // An optional property (reliability) a device need not have.
    if (reply->outcome.error.error_code != bacnet::kErrorCodeUnknownProperty)
      notes.push_back(std::string(what) + ": " + bacnet::DescribeError(reply->outcome.error));
    return Read::kRefused;
  }
  if (reply->outcome.kind != ReplyOutcome::Kind::kValue) {
    notes.push_back(std::string(what) + ": " + bacnet::DescribeFailure(reply->outcome));
    return Read::kRefused;
  }
  const auto taken = take(reply->value);
  if (!taken) {
    notes.push_back(taken.error());
    return Read::kRefused;
  }
  field = taken.value();
  return Read::kTaken;
}

// present-value: a number in float's range, or why the input is unusable.
bool ReadPresentValue(bacnet::PropertyClient& client, InputProbe& probe) {
  const std::optional<bacnet::PropertyReply> reply =
      client.Read(Of(probe.instance, bacnet::kPropertyPresentValue));
  if (!reply) return false;  // no answer: the verdict it already has
  switch (reply->outcome.kind) {
    case ReplyOutcome::Kind::kError:
      probe.verdict = Verdict::kMissing;
      probe.detail = bacnet::DescribeError(reply->outcome.error);
      return false;
    case ReplyOutcome::Kind::kValue:
      break;
    default:
      probe.verdict = Verdict::kUnusable;
      probe.detail = bacnet::DescribeFailure(reply->outcome);
      return false;
  }
  const PropertyValue& value = reply->value;
  const bool numeric = value.tag == bacnet::ApplicationTag::kReal ||
                       value.tag == bacnet::ApplicationTag::kDouble ||
                       value.tag == bacnet::ApplicationTag::kUnsigned ||
                       value.tag == bacnet::ApplicationTag::kSigned;
  if (!numeric || !(std::fabs(value.number) <= std::numeric_limits<float>::max())) {
    probe.verdict = Verdict::kUnusable;
    probe.detail = numeric ? "present-value out of range"
                           : "present-value is of type " + bacnet::DescribeType(value.tag);
    return false;
  }
  probe.present_value = static_cast<float>(value.number);
  return true;
}

// Properties that could not be read count as good: an empty out_of_service is taken as false and
// an empty reliability as no fault. Either source is enough, so a set flag in status_flags counts
// even when the separate property says otherwise.
void Judge(InputProbe& probe) {
  const bool out_of_service = probe.out_of_service.value_or(false) ||
                              (probe.status_flags && probe.status_flags->out_of_service);
  const bool fault = probe.reliability.value_or(bacnet::kReliabilityNoFaultDetected) !=
                         bacnet::kReliabilityNoFaultDetected ||
                     (probe.status_flags && probe.status_flags->fault);
  // Out of service goes before fault: an input with both gets kOutOfService, and its reliability
  // is not put into the detail.
  if (out_of_service) {
    probe.verdict = Verdict::kOutOfService;
  } else if (fault) {
    probe.verdict = Verdict::kUnreliable;
    probe.detail = probe.reliability ? bacnet::ReliabilityName(*probe.reliability) : "fault flag set";
  } else {
    probe.verdict = Verdict::kInService;
  }
}

}  // namespace

std::vector<InputProbe> ProbeInputs(bacnet::PropertyClient& client, const std::vector<std::uint32_t>& instances) {
  std::vector<InputProbe> probes;
  for (const std::uint32_t instance : instances) {
    InputProbe probe;
    probe.instance = instance;
    if (ReadPresentValue(client, probe)) {
      ReadInto(client, instance, bacnet::kPropertyObjectName, "object-name", probe.name,
               bacnet::ObjectNameOf, probe.notes);
      ReadInto(client, instance, bacnet::kPropertyUnits, "units", probe.units, bacnet::UnitsOf,
               probe.notes);
      ReadInto(client, instance, bacnet::kPropertyStatusFlags, "status-flags", probe.status_flags,
               bacnet::StatusFlagsOf, probe.notes);
      ReadInto(client, instance, bacnet::kPropertyReliability, "reliability", probe.reliability,
               bacnet::ReliabilityOf, probe.notes);
      ReadInto(client, instance, bacnet::kPropertyOutOfService, "out-of-service",
               probe.out_of_service, bacnet::OutOfServiceOf, probe.notes);
      Judge(probe);
    }
    probes.push_back(probe);
  }
  return probes;
}

std::optional<std::vector<InputLabel>> ReadInputLabels(bacnet::PropertyClient& client,
                                                       const std::vector<std::uint32_t>& instances) {
  std::vector<InputLabel> labels;
  std::vector<std::string> notes;  // what was refused: the label stays without it
  for (const std::uint32_t instance : instances) {
    InputLabel label{instance, {}, {}};
    if (ReadInto(client, instance, bacnet::kPropertyObjectName, "object-name", label.name,
                 bacnet::ObjectNameOf, notes) == Read::kNoAnswer ||
        ReadInto(client, instance, bacnet::kPropertyUnits, "units", label.units, bacnet::UnitsOf,
                 notes) == Read::kNoAnswer)
      return std::nullopt;
    labels.push_back(std::move(label));
  }
  return labels;
}

// The switch has no default, so compilers that check enum switches can point out a verdict added
// later. The return after it covers values outside the enumeration.
std::string VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kInService: return "in service";
    case Verdict::kMissing: return "missing";
    case Verdict::kOutOfService: return "out of service";
    case Verdict::kUnreliable: return "unreliable";
    case Verdict::kNoAnswer: return "no answer";
    case Verdict::kUnusable: return "unusable";
  }
  return "unknown";
}

}  // namespace loophost
