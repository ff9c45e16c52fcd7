/*
 * Checks analog inputs of a device one by one and gives each a verdict. The present-value is read
 * first and decides whether the input can be used at all; only then are name, units and the state
 * properties read. Failures of those later reads become notes, not verdicts. Judge finally weighs
 * the state properties, so it must run after they are read.
 */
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

// A descriptive property into `field` by `take`; its refusal or silence as a note.
template <typename T, typename Take>
void ReadInto(PropertyClient& client, InputProbe& probe, std::uint32_t property, const char* what,
              std::optional<T>& field, Take take) {
  // Each way out before the last line leaves field empty and the verdict untouched, so one failed
  // property doesn't spoil the probe. what only names the property in the notes.
  const std::optional<bacnet::PropertyReply> reply = client.Read(Of(probe.instance, property));
  if (!reply) {
    probe.notes.push_back(std::string(what) + ": no answer");
    return;
  }
  // An unknown property is passed over without a note; the empty field is the only trace. Other
  // errors are noted.
  if (reply->outcome.kind == ReplyOutcome::Kind::kError) {
    // An optional property (reliability) a device need not have.
    if (reply->outcome.error.error_code != bacnet::kErrorCodeUnknownProperty)
      probe.notes.push_back(std::string(what) + ": " + bacnet::DescribeError(reply->outcome.error));
    return;
  }
  if (reply->outcome.kind != ReplyOutcome::Kind::kValue) {
    probe.notes.push_back(std::string(what) + ": " + bacnet::DescribeFailure(reply->outcome));
    return;
  }
  // take checks and converts the raw value. When it can't, its own error text becomes the note.
  const auto taken = take(reply->value);
  if (!taken) {
    probe.notes.push_back(taken.error());
    return;
  }
  field = taken.value();
}

// present-value: a number in float's range, or why the input is unusable.
bool ReadPresentValue(PropertyClient& client, InputProbe& probe) {
  const std::optional<bacnet::PropertyReply> reply =
      client.Read(Of(probe.instance, bacnet::kPropertyPresentValue));
  if (!reply) return false;  // no answer: the verdict it already has
  switch (reply->outcome.kind) {
    // An error reply means the device did answer but would not give the value, so the input is
    // reported as missing, with the device's reason as the detail.
    case ReplyOutcome::Kind::kError:
      probe.verdict = Verdict::kMissing;
      probe.detail = bacnet::DescribeError(reply->outcome.error);
      return false;
    case ReplyOutcome::Kind::kValue:
      break;
    // Takes in every outcome that is neither a value nor an error.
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
  // Written as a negated <= so that NaN is rejected as well, since any comparison with it is
  // false. A double of 1e39 also fails, as float ends near 3.4e38. For a type that isn't numeric,
  // number is not looked at.
  if (!numeric || !(std::fabs(value.number) <= std::numeric_limits<float>::max())) {
    probe.verdict = Verdict::kUnusable;
    probe.detail = numeric ? "present-value out of range"
                           : "present-value is of type " + bacnet::DescribeType(value.tag);
    return false;
  }
  // The range test above makes this cast defined; a double may still lose digits.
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

// Returns one probe per instance, in the order given, with repeated instances probed again. Inputs
// that fail are included, so the result is as long as the request.
std::vector<InputProbe> ProbeInputs(PropertyClient& client, const std::vector<std::uint32_t>& instances) {
  std::vector<InputProbe> probes;
  for (const std::uint32_t instance : instances) {
    InputProbe probe;
    probe.instance = instance;
    // Without a present-value the other five reads are skipped, which spares a silent device five
    // more waits. The verdict is then the one set by ReadPresentValue or, with no answer, the one
    // a new InputProbe starts with.
    if (ReadPresentValue(client, probe)) {
      ReadInto(client, probe, bacnet::kPropertyObjectName, "object-name", probe.name,
               bacnet::ObjectNameOf);
      ReadInto(client, probe, bacnet::kPropertyUnits, "units", probe.units, bacnet::UnitsOf);
      ReadInto(client, probe, bacnet::kPropertyStatusFlags, "status-flags", probe.status_flags,
               bacnet::StatusFlagsOf);
      ReadInto(client, probe, bacnet::kPropertyReliability, "reliability", probe.reliability,
               bacnet::ReliabilityOf);
      ReadInto(client, probe, bacnet::kPropertyOutOfService, "out-of-service",
               probe.out_of_service, bacnet::OutOfServiceOf);
      Judge(probe);
    }
    probes.push_back(probe);
  }
  return probes;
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
