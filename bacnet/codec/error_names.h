#pragma once

#include <cstdint>
#include <string>

#include "bacnet/codec/error_service.h"

// BACnetErrorClass and BACnetErrorCode (ASHRAE 135 clause 21) by name.
namespace bacnet {

// The names, or the numbers for ones the tables do not name.
std::string ErrorClassName(std::uint32_t error_class);
std::string ErrorCodeName(std::uint32_t error_code);
// "object unknown-object".
std::string DescribeError(const ErrorInfo& error);

}  // namespace bacnet
