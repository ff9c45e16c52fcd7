#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bacnet/codec/error_service.h"
#include "bacnet/codec/property_value.h"
#include "bacnet/codec/types.h"

// What one datagram from the peer means for the outstanding ReadProperty.
namespace bacnet {

struct ReplyOutcome {
  enum class Kind {
    kUnrelated,  // not an answer to this request (stale invoke id, unconfirmed service...)
    kValue,
    kError,
    kReject,
    kAbort,
    kMalformed,
  };
  Kind kind = Kind::kUnrelated;
  float value = 0.0f;
  ErrorInfo error;
  std::uint8_t reason = 0;  // reject and abort
  std::string detail;       // what was wrong with a malformed reply
};

ReplyOutcome InterpretReply(const std::uint8_t* data, std::size_t size, std::uint8_t invoke_id,
                            const PropertyReference& request);

// The same for a property of any type: a value of kind kValue is in `value`
// (outcome.value stays 0).
struct PropertyReply {
  ReplyOutcome outcome;
  PropertyValue value;
};
PropertyReply InterpretPropertyReply(const std::uint8_t* data, std::size_t size, std::uint8_t invoke_id,
                                     const PropertyReference& request);

// One phrase for a log line: "error class 1 code 31", "malformed reply: ...".
std::string DescribeFailure(const ReplyOutcome& outcome);

}  // namespace bacnet
