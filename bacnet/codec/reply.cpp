#include "bacnet/codec/reply.h"

#include <cmath>
#include <limits>

#include "bacnet/codec/apdu.h"
#include "bacnet/codec/message.h"
#include "bacnet/codec/read_property.h"

namespace bacnet {
namespace {

ReplyOutcome Outcome(ReplyOutcome::Kind kind) {
  ReplyOutcome outcome;
  outcome.kind = kind;
  return outcome;
}

ReplyOutcome Malformed(std::string detail) {
  ReplyOutcome outcome = Outcome(ReplyOutcome::Kind::kMalformed);
  outcome.detail = std::move(detail);
  return outcome;
}

// Object type 0, instance 3, property 85 with index 2 reads "object 0:3 property 85[2]".
std::string Name(const PropertyReference& reference) {
  std::string text = "object " + std::to_string(reference.object.type) + ":" +
                     std::to_string(reference.object.instance) + " property " +
                     std::to_string(reference.property);
  if (reference.array_index) text += "[" + std::to_string(*reference.array_index) + "]";
  return text;
}

// An acknowledgement of ReadProperty for `request`, or why it is none.
template <typename Ack, typename Decode>
Decoded<Ack> MatchingAck(const Apdu& apdu, const PropertyReference& request, Decode decode) {
  if (apdu.service != kServiceReadProperty)
    return Decoded<Ack>::Fail("acknowledges service " + std::to_string(apdu.service));
  Decoded<Ack> ack = decode(apdu.payload, apdu.payload_size);
  if (ack && ack->reference != request) return Decoded<Ack>::Fail("answers " + Name(ack->reference));
  return ack;
}

ReplyOutcome NumericAck(const Apdu& apdu, const PropertyReference& request) {
  const Decoded<ReadPropertyAck> ack = MatchingAck<ReadPropertyAck>(apdu, request, DecodeReadPropertyAck);
  if (!ack) return Malformed(ack.error());
  const double number = ack->value.number;
  // Narrowing a finite double beyond float's range is undefined.
  if (std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max())
    return Malformed("value out of float range");
  ReplyOutcome outcome = Outcome(ReplyOutcome::Kind::kValue);
  outcome.value = static_cast<float>(number);
  return outcome;
}

// Everything but the acknowledgement's value, which on_ack takes.
template <typename OnAck>
ReplyOutcome Interpret(const std::uint8_t* data, std::size_t size, std::uint8_t invoke_id, OnAck on_ack) {
  const Decoded<Message> message = DecodeMessage(data, size);
  if (!message) return Malformed(message.error());
  if (message->function != BvlcFunction::kOriginalUnicastNpdu || message->npdu.network_message)
    return Outcome(ReplyOutcome::Kind::kUnrelated);
  const Decoded<Apdu> apdu = DecodeApdu(message->npdu.apdu, message->npdu.apdu_size);
  if (!apdu) return Malformed(apdu.error());
  if (apdu->type == PduType::kConfirmedRequest || apdu->type == PduType::kUnconfirmedRequest ||
      apdu->invoke_id != invoke_id)
    return Outcome(ReplyOutcome::Kind::kUnrelated);
  switch (apdu->type) {
    case PduType::kComplexAck: return on_ack(apdu.value());
    case PduType::kError: {
      if (apdu->service != kServiceReadProperty)
        return Malformed("error for service " + std::to_string(apdu->service));
      const Decoded<ErrorInfo> error = DecodeErrorParameters(apdu->payload, apdu->payload_size);
      if (!error) return Malformed(error.error());
      ReplyOutcome outcome = Outcome(ReplyOutcome::Kind::kError);
      outcome.error = error.value();
      return outcome;
    }
    case PduType::kReject:
    case PduType::kAbort: {
      if (apdu->payload_size != 0) return Malformed("trailing octets");
      ReplyOutcome outcome =
          Outcome(apdu->type == PduType::kReject ? ReplyOutcome::Kind::kReject : ReplyOutcome::Kind::kAbort);
      outcome.reason = apdu->reason;
      return outcome;
    }
    default: return Malformed("unexpected PDU type " + std::to_string(static_cast<unsigned>(apdu->type)));
  }
}

}  // namespace

ReplyOutcome InterpretReply(const std::uint8_t* data, std::size_t size, std::uint8_t invoke_id,
                            const PropertyReference& request) {
  return Interpret(data, size, invoke_id, [&request](const Apdu& apdu) { return NumericAck(apdu, request); });
}

PropertyReply InterpretPropertyReply(const std::uint8_t* data, std::size_t size, std::uint8_t invoke_id,
                                     const PropertyReference& request) {
  PropertyReply reply;
  reply.outcome = Interpret(data, size, invoke_id, [&](const Apdu& apdu) {
    const Decoded<ReadPropertyValueAck> ack =
        MatchingAck<ReadPropertyValueAck>(apdu, request, DecodeReadPropertyValueAck);
    if (!ack) return Malformed(ack.error());
    reply.value = ack->value;
    return Outcome(ReplyOutcome::Kind::kValue);
  });
  return reply;
}

std::string DescribeFailure(const ReplyOutcome& outcome) {
  switch (outcome.kind) {
    case ReplyOutcome::Kind::kError:
      return "error class " + std::to_string(outcome.error.error_class) + " code " +
             std::to_string(outcome.error.error_code);
    case ReplyOutcome::Kind::kReject: return "reject reason " + std::to_string(outcome.reason);
    case ReplyOutcome::Kind::kAbort: return "abort reason " + std::to_string(outcome.reason);
    case ReplyOutcome::Kind::kMalformed: return "malformed reply: " + outcome.detail;
    case ReplyOutcome::Kind::kValue:
    case ReplyOutcome::Kind::kUnrelated: break;
  }
  return "no failure";
}

}  // namespace bacnet
