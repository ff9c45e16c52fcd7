#include "bacnet/codec/apdu.h"

#include <string>

#include "bacnet/codec/byte_reader.h"

namespace bacnet {
namespace {
constexpr std::uint8_t kSegmentedMessage = 0x08;
constexpr std::uint8_t kMaxApdu1476 = 0x05;
constexpr std::uint8_t kAbortFromServer = 0x01;

// The max-APDU-length-accepted code of a confirmed request (clause 20.1.2.5);
// a reserved code is taken as the smallest length.
std::size_t MaxApduOf(std::uint8_t octet) {
  constexpr std::size_t kLengths[] = {50, 128, 206, 480, 1024, 1476};
  const std::size_t code = octet & 0x0F;
  return code < sizeof kLengths / sizeof kLengths[0] ? kLengths[code] : kLengths[0];
}

// Moves the type into the high four bits, leaving the flags below it zero: kComplexAck, 3, becomes
// 0x30.
std::uint8_t TypeBits(PduType type) { return static_cast<std::uint8_t>(static_cast<unsigned>(type) << 4); }
}  // namespace

Decoded<Apdu> DecodeApdu(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  std::uint8_t first = 0;
  if (!in.ReadU8(first)) return Decoded<Apdu>::Fail("empty APDU");
  Apdu apdu;
  apdu.type = static_cast<PduType>(first >> 4);
  bool complete = true;
  switch (apdu.type) {
    case PduType::kConfirmedRequest: {
      if (first & kSegmentedMessage) return Decoded<Apdu>::Fail("segmented request");
      std::uint8_t limits = 0;
      complete = in.ReadU8(limits) && in.ReadU8(apdu.invoke_id) && in.ReadU8(apdu.service);
      apdu.max_apdu_accepted = MaxApduOf(limits);
      break;
    }
    case PduType::kUnconfirmedRequest: complete = in.ReadU8(apdu.service); break;
    case PduType::kComplexAck:
      if (first & kSegmentedMessage) return Decoded<Apdu>::Fail("segmented reply");
      complete = in.ReadU8(apdu.invoke_id) && in.ReadU8(apdu.service);
      break;
    case PduType::kSimpleAck:
    case PduType::kError: complete = in.ReadU8(apdu.invoke_id) && in.ReadU8(apdu.service); break;
    case PduType::kSegmentAck: complete = in.ReadU8(apdu.invoke_id) && in.Skip(2); break;
    case PduType::kReject:
    case PduType::kAbort: complete = in.ReadU8(apdu.invoke_id) && in.ReadU8(apdu.reason); break;
    default: return Decoded<Apdu>::Fail("unknown PDU type " + std::to_string(first >> 4));
  }
  if (!complete) return Decoded<Apdu>::Fail("truncated APDU header");
  apdu.payload = in.Position();
  apdu.payload_size = in.Remaining();
  return Decoded<Apdu>::Ok(apdu);
}

Bytes ConfirmedRequestHeader(std::uint8_t invoke_id, std::uint8_t service) {
  return Bytes{TypeBits(PduType::kConfirmedRequest), kMaxApdu1476, invoke_id, service};
}

Bytes ComplexAckHeader(std::uint8_t invoke_id, std::uint8_t service) {
  return Bytes{TypeBits(PduType::kComplexAck), invoke_id, service};
}

Bytes UnconfirmedRequestHeader(std::uint8_t service) {
  return Bytes{TypeBits(PduType::kUnconfirmedRequest), service};
}

Bytes EncodeReject(std::uint8_t invoke_id, std::uint8_t reason) {
  return Bytes{TypeBits(PduType::kReject), invoke_id, reason};
}

Bytes EncodeAbort(std::uint8_t invoke_id, std::uint8_t reason) {
  return Bytes{static_cast<std::uint8_t>(TypeBits(PduType::kAbort) | kAbortFromServer), invoke_id, reason};
}

}  // namespace bacnet
