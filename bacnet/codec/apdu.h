#pragma once

#include <cstddef>
#include <cstdint>

#include "bacnet/codec/decoded.h"
#include "bacnet/codec/types.h"

// Application layer PDU headers (ASHRAE 135 clause 20.1), unsegmented only.
namespace bacnet {

enum class PduType : std::uint8_t {
  kConfirmedRequest = 0,
  kUnconfirmedRequest = 1,
  kSimpleAck = 2,
  kComplexAck = 3,
  kSegmentAck = 4,
  kError = 5,
  kReject = 6,
  kAbort = 7,
};

struct Apdu {
  PduType type = PduType::kConfirmedRequest;
  std::uint8_t invoke_id = 0;  // all but unconfirmed requests
  std::uint8_t service = 0;    // requests, acknowledgements and errors
  std::uint8_t reason = 0;     // reject and abort
  // Confirmed requests: the longest reply the requester takes, in octets.
  std::size_t max_apdu_accepted = 0;
  const std::uint8_t* payload = nullptr;
  std::size_t payload_size = 0;
};

// Segmented messages are refused: requests here never accept segmentation.
Decoded<Apdu> DecodeApdu(const std::uint8_t* data, std::size_t size);

// Header of a confirmed request accepting replies of up to 1476 octets, unsegmented.
Bytes ConfirmedRequestHeader(std::uint8_t invoke_id, std::uint8_t service);
Bytes ComplexAckHeader(std::uint8_t invoke_id, std::uint8_t service);
Bytes UnconfirmedRequestHeader(std::uint8_t service);
Bytes EncodeReject(std::uint8_t invoke_id, std::uint8_t reason);
// Sent by a server.
Bytes EncodeAbort(std::uint8_t invoke_id, std::uint8_t reason);

}  // namespace bacnet
