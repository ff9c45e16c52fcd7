// The reply path: InterpretReply, InterpretPropertyReply and every decoder
// over any bytes, and each decoded message encoded again and decoded to the
// same thing.
//
// Input: invoke id (1 byte), request flags (1: bit 0 device object, bit 1
// array index), instance (4), property (1), array index (1), then the datagram.
#include <cmath>
#include <cstring>

#include "bacnet/codec/apdu.h"
#include "bacnet/codec/bvlc.h"
#include "bacnet/codec/bvlc_control.h"
#include "bacnet/codec/bvlc_tables.h"
#include "bacnet/codec/character_string.h"
#include "bacnet/codec/engineering_units.h"
#include "bacnet/codec/error_names.h"
#include "bacnet/codec/error_service.h"
#include "bacnet/codec/input_properties.h"
#include "bacnet/codec/message.h"
#include "bacnet/codec/npdu.h"
#include "bacnet/codec/read_property.h"
#include "bacnet/codec/reliability_names.h"
#include "bacnet/codec/reply.h"
#include "bacnet/codec/tags.h"
#include "bacnet/codec/who_is.h"
#include "fuzz_input.h"

namespace {

using namespace bacnet;

bool SameFloat(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// An APDU of our own, which must decode; it points into `apdu`.
Apdu MustDecodeApdu(const Bytes& apdu) {
  // Only bytes from our own encoders come here, so a refusal is a disagreement between encoder and
  // decoder and not bad input.
  const Decoded<Apdu> decoded = DecodeApdu(apdu.data(), apdu.size());
  FUZZ_CHECK(decoded.ok(), "own APDU refused: %s", decoded.error().c_str());
  return decoded.value();
}
// A temporary would be destroyed at the end of the caller's statement and leave the returned
// payload pointer dangling. Deleting this overload makes the compiler insist on a named buffer
// that outlives the Apdu.
Apdu MustDecodeApdu(Bytes&& apdu) = delete;

// Values our encoder writes as they are (it writes other numbers as REAL,
// and converts ISO 8859-1 text to UTF-8, which may grow past the limit).
bool EncodedAsItIs(const PropertyValue& value) {
  switch (value.tag) {
    case ApplicationTag::kEnumerated:
    case ApplicationTag::kBoolean:
    case ApplicationTag::kBitString: return true;
    case ApplicationTag::kCharacterString: return value.text.size() <= kMaxCharacterStringOctets;
    case ApplicationTag::kReal: return !std::isnan(value.number);
    default: return false;
  }
}

// What each descriptive property would make of the value: a clear answer, in range.
void CheckInputProperties(const PropertyValue& value) {
  if (const auto name = ObjectNameOf(value)) {
    FUZZ_CHECK(!name->empty() && name->size() <= 2 * kMaxCharacterStringOctets, "name size");
    FUZZ_CHECK(name->find('\0') == std::string::npos, "NUL in a name");
  }
  const auto units = UnitsOf(value);
  FUZZ_CHECK(
      units ? units.value() <= kLargestUnits && !UnitsName(units.value()).empty() : !units.error().empty(),
      "units");
  const auto reliability = ReliabilityOf(value);
  FUZZ_CHECK(reliability ? !ReliabilityName(reliability.value()).empty() : !reliability.error().empty(),
             "reliability");
  const auto flags = StatusFlagsOf(value);
  FUZZ_CHECK(!flags ? !flags.error().empty() : value.bits.size() == 4, "status-flags");
  const auto out_of_service = OutOfServiceOf(value);
  FUZZ_CHECK(out_of_service || !out_of_service.error().empty(), "out-of-service");
}

// Foreign-device messages are whole datagrams: each decoded one encodes to the same octets.
void CheckForeignDeviceDecoders(const Bytes& datagram) {
  if (const auto result = DecodeBvlcResult(datagram.data(), datagram.size())) {
    FUZZ_CHECK(EncodeBvlcResult(result.value()) == datagram, "BVLC-Result round trip");
    FUZZ_CHECK(!BvlcResultName(result.value()).empty(), "BVLC-Result name");
  }
  if (const auto ttl = DecodeRegisterForeignDevice(datagram.data(), datagram.size()))
    FUZZ_CHECK(EncodeRegisterForeignDevice(ttl.value()) == datagram, "registration round trip");
  if (const auto distributed = DecodeDistributeBroadcastToNetwork(datagram.data(), datagram.size())) {
    const Bytes npdu(distributed->npdu, distributed->npdu + distributed->npdu_size);
    FUZZ_CHECK(EncodeDistributeBroadcastToNetwork(npdu) == datagram, "distribution round trip");
  }
  if (const auto forwarded = DecodeForwardedNpdu(datagram.data(), datagram.size())) {
    const Bytes npdu(forwarded->npdu, forwarded->npdu + forwarded->npdu_size);
    FUZZ_CHECK(EncodeForwardedNpdu(forwarded->origin, npdu) == datagram, "forwarded round trip");
  }
  if (DecodeReadBdt(datagram.data(), datagram.size()))
    FUZZ_CHECK(EncodeReadBdt() == datagram, "Read-BDT round trip");
  if (DecodeReadFdt(datagram.data(), datagram.size()))
    FUZZ_CHECK(EncodeReadFdt() == datagram, "Read-FDT round trip");
  if (const auto bdt = DecodeReadBdtAck(datagram.data(), datagram.size()))
    FUZZ_CHECK(EncodeReadBdtAck(bdt.value()) == datagram, "Read-BDT-Ack round trip");
  if (const auto fdt = DecodeReadFdtAck(datagram.data(), datagram.size()))
    FUZZ_CHECK(EncodeReadFdtAck(fdt.value()) == datagram, "Read-FDT-Ack round trip");
}

void CheckParameterDecoders(const std::uint8_t* data, std::size_t size, std::uint8_t invoke_id) {
  if (const auto request = DecodeReadPropertyRequest(data, size)) {
    const Bytes encoded = EncodeReadPropertyRequest(invoke_id, request.value());
    const Apdu apdu = MustDecodeApdu(encoded);
    const auto again = DecodeReadPropertyRequest(apdu.payload, apdu.payload_size);
    FUZZ_CHECK(again.ok() && again.value() == request.value(), "request round trip");
  }
  if (const auto ack = DecodeReadPropertyAck(data, size)) {
    FUZZ_CHECK(ack->reference.object.type <= kMaxObjectType && ack->reference.object.instance <= kMaxInstance,
               "object id out of range");
  }
  if (const auto ack = DecodeReadPropertyValueAck(data, size)) {
    CheckInputProperties(ack->value);
    if (EncodedAsItIs(ack->value)) {
      const Bytes encoded = EncodeReadPropertyAck(invoke_id, ack->reference, ack->value);
      const Apdu apdu = MustDecodeApdu(encoded);
      const auto again = DecodeReadPropertyValueAck(apdu.payload, apdu.payload_size);
      FUZZ_CHECK(again.ok() && again->reference == ack->reference &&
                     (again->value == ack->value || (ack->value.tag == ApplicationTag::kReal &&
                                                     SameFloat(static_cast<float>(again->value.number),
                                                               static_cast<float>(ack->value.number)))),
                 "property value round trip");
    }
  }
  if (const auto error = DecodeErrorParameters(data, size)) {
    FUZZ_CHECK(!DescribeError(error.value()).empty(), "error names");
    const Bytes encoded = EncodeError(invoke_id, kServiceReadProperty, error.value());
    const Apdu apdu = MustDecodeApdu(encoded);
    const auto again = DecodeErrorParameters(apdu.payload, apdu.payload_size);
    FUZZ_CHECK(
        again.ok() && again->error_class == error->error_class && again->error_code == error->error_code,
        "error round trip");
  }
  if (const auto range = DecodeWhoIs(data, size)) {
    const Bytes encoded = EncodeWhoIs(range.value());
    const Apdu apdu = MustDecodeApdu(encoded);
    const auto again = DecodeWhoIs(apdu.payload, apdu.payload_size);
    FUZZ_CHECK(again.ok() && again->low == range->low && again->high == range->high, "Who-Is round trip");
  }
  if (const auto i_am = DecodeIAm(data, size)) {
    const Bytes encoded = EncodeIAm(i_am.value());
    const Apdu apdu = MustDecodeApdu(encoded);
    const auto again = DecodeIAm(apdu.payload, apdu.payload_size);
    FUZZ_CHECK(again.ok() && again->device_instance == i_am->device_instance &&
                   again->max_apdu == i_am->max_apdu && again->segmentation == i_am->segmentation &&
                   again->vendor_id == i_am->vendor_id,
               "I-Am round trip");
  }
  ByteReader tags(data, size);
  while (!tags.AtEnd()) {
    const std::size_t before = tags.Remaining();
    const auto value = ReadApplicationValue(tags);
    if (!value || tags.Remaining() >= before) break;
    if (value->tag == ApplicationTag::kReal) {
      Bytes real;
      AppendApplicationReal(real, static_cast<float>(value->number));
      ByteReader again(real.data(), real.size());
      const auto reread = ReadApplicationValue(again);
      FUZZ_CHECK(reread.ok() && again.AtEnd() &&
                     SameFloat(static_cast<float>(reread->number), static_cast<float>(value->number)),
                 "REAL round trip");
    }
  }
}

// Every layer's decoder on its slice of the datagram.
void CheckLayers(const std::uint8_t* data, std::size_t size, std::uint8_t invoke_id) {
  const auto bvlc = DecodeBvlc(data, size);
  if (!bvlc) return;
  FUZZ_CHECK(bvlc->npdu >= data && bvlc->npdu + bvlc->npdu_size <= data + size, "BVLC slice");
  const auto npdu = DecodeNpdu(bvlc->npdu, bvlc->npdu_size);
  if (!npdu || npdu->network_message) return;
  FUZZ_CHECK(npdu->apdu >= bvlc->npdu && npdu->apdu + npdu->apdu_size <= bvlc->npdu + bvlc->npdu_size,
             "NPDU slice");
  const auto apdu = DecodeApdu(npdu->apdu, npdu->apdu_size);
  if (!apdu) return;
  FUZZ_CHECK(
      apdu->payload >= npdu->apdu && apdu->payload + apdu->payload_size <= npdu->apdu + npdu->apdu_size,
      "APDU slice");
  CheckParameterDecoders(apdu->payload, apdu->payload_size, invoke_id);
}

// Checks a verdict of InterpretReply by decoding the datagram again, layer by layer. The demands
// grow with the verdict: a description for all, a reason for a malformed one, the right invoke id
// for an accepted one, and for a value also the right PDU type and property.
void CheckOutcome(const ReplyOutcome& outcome, const std::uint8_t* data, std::size_t size,
                  std::uint8_t invoke_id, const PropertyReference& request) {
  FUZZ_CHECK(!DescribeFailure(outcome).empty(), "no description");
  if (outcome.kind == ReplyOutcome::Kind::kUnrelated) return;
  // Anything but an unrelated datagram answers this invoke id.
  const auto message = DecodeMessage(data, size);
  // A malformed reply is let go before the check that the message decodes, because failing to
  // decode can be the very reason for the verdict.
  if (outcome.kind == ReplyOutcome::Kind::kMalformed) {
    FUZZ_CHECK(!outcome.detail.empty(), "malformed without a reason");
    return;
  }
  FUZZ_CHECK(message.ok(), "accepted a message that does not decode");
  const auto apdu = DecodeApdu(message->npdu.apdu, message->npdu.apdu_size);
  FUZZ_CHECK(apdu.ok() && apdu->invoke_id == invoke_id, "accepted another invoke id");
  // Verdicts other than a value have no property to compare, so they end here once the invoke id
  // is known to be right.
  if (outcome.kind != ReplyOutcome::Kind::kValue) return;
  FUZZ_CHECK(apdu->type == PduType::kComplexAck, "value from a PDU that is no ComplexACK");
  const auto ack = DecodeReadPropertyAck(apdu->payload, apdu->payload_size);
  // The reference includes the object, the property and the array index. An answer for another
  // property under the right invoke id must not be taken as the value.
  FUZZ_CHECK(ack.ok() && ack->reference == request, "value for another property");

  // Our own encoding of that value reads back as the same value.
  const Bytes reply = EncodeUnicastMessage(false, EncodeReadPropertyAck(invoke_id, request, outcome.value));
  // This must give a value again, and the same one bit for bit unless it is NaN. The request is
  // unchanged, so the reply still answers it.
  const ReplyOutcome again = InterpretReply(reply.data(), reply.size(), invoke_id, request);
  FUZZ_CHECK(again.kind == ReplyOutcome::Kind::kValue && SameFloat(again.value, outcome.value),
             "value round trip");
}

// The same datagram as any property's reply: the same verdict, where a
// number is a value for both; a value read back from our own encoding.
void CheckPropertyReply(const PropertyReply& reply, const ReplyOutcome& numeric, std::uint8_t invoke_id,
                        const PropertyReference& request) {
  FUZZ_CHECK(!DescribeFailure(reply.outcome).empty(), "no description");
  if (numeric.kind != ReplyOutcome::Kind::kValue && numeric.kind != ReplyOutcome::Kind::kMalformed)
    FUZZ_CHECK(reply.outcome.kind == numeric.kind, "verdicts differ");
  if (numeric.kind == ReplyOutcome::Kind::kValue)
    FUZZ_CHECK(reply.outcome.kind == ReplyOutcome::Kind::kValue, "number refused as a property");
  if (reply.outcome.kind == ReplyOutcome::Kind::kMalformed)
    FUZZ_CHECK(!reply.outcome.detail.empty(), "malformed without a reason");
  if (reply.outcome.kind != ReplyOutcome::Kind::kValue) return;
  CheckInputProperties(reply.value);
  if (!EncodedAsItIs(reply.value)) return;
  const Bytes again = EncodeUnicastMessage(false, EncodeReadPropertyAck(invoke_id, request, reply.value));
  const PropertyReply reread = InterpretPropertyReply(again.data(), again.size(), invoke_id, request);
  FUZZ_CHECK(reread.outcome.kind == ReplyOutcome::Kind::kValue &&
                 (reread.value == reply.value || (reply.value.tag == ApplicationTag::kReal &&
                                                  SameFloat(static_cast<float>(reread.value.number),
                                                            static_cast<float>(reply.value.number)))),
             "property reply round trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::uint8_t invoke_id = input.Byte();
  const std::uint8_t flags = input.Byte();
  PropertyReference request;
  request.object.type = (flags & 1) ? kObjectDevice : kObjectAnalogInput;
  request.object.instance = input.U32() & kMaxInstance;
  request.property = input.Byte();
  const std::uint8_t index = input.Byte();
  if (flags & 2) request.array_index = index;
  const Bytes datagram(input.Position(), input.Position() + input.Remaining());

  const ReplyOutcome outcome = InterpretReply(datagram.data(), datagram.size(), invoke_id, request);
  CheckOutcome(outcome, datagram.data(), datagram.size(), invoke_id, request);
  CheckPropertyReply(InterpretPropertyReply(datagram.data(), datagram.size(), invoke_id, request), outcome,
                     invoke_id, request);
  CheckForeignDeviceDecoders(datagram);
  CheckLayers(datagram.data(), datagram.size(), invoke_id);
  // The decoders straight on the bytes, without framing to get past.
  CheckParameterDecoders(datagram.data(), datagram.size(), invoke_id);
  (void)DecodeNpdu(datagram.data(), datagram.size());
  (void)DecodeApdu(datagram.data(), datagram.size());
  return 0;
}
