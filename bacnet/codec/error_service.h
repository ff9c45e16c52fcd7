#pragma once

#include <cstddef>
#include <cstdint>

#include "bacnet/codec/decoded.h"
#include "bacnet/codec/types.h"

// The Error PDU's parameters: error class and error code (ASHRAE 135 clause 18).
namespace bacnet {

struct ErrorInfo {
  std::uint32_t error_class = 0;
  std::uint32_t error_code = 0;
};

// Whole APDU.
Bytes EncodeError(std::uint8_t invoke_id, std::uint8_t service, ErrorInfo error);
// Parameters after the APDU header.
Decoded<ErrorInfo> DecodeErrorParameters(const std::uint8_t* data, std::size_t size);

}  // namespace bacnet
