#pragma once

#include <cstdint>
#include <string>

#include "bacnet/codec/decoded.h"
#include "bacnet/codec/property_value.h"

// What an analog input's descriptive properties say, taken from their values:
// object-name, units, status-flags, reliability and out-of-service.
namespace bacnet {

// BACnetStatusFlags, bits 0 to 3.
struct StatusFlags {
  bool in_alarm = false;
  bool fault = false;
  bool overridden = false;
  bool out_of_service = false;

  bool operator==(const StatusFlags& other) const {
    return in_alarm == other.in_alarm && fault == other.fault && overridden == other.overridden &&
           out_of_service == other.out_of_service;
  }
};

PropertyValue StatusFlagsValue(const StatusFlags& flags);

// Each refuses a value of the wrong type, and units or a reliability past
// the enumeration's range, with the reason.
Decoded<std::string> ObjectNameOf(const PropertyValue& value);
Decoded<std::uint32_t> UnitsOf(const PropertyValue& value);
Decoded<StatusFlags> StatusFlagsOf(const PropertyValue& value);
Decoded<std::uint32_t> ReliabilityOf(const PropertyValue& value);
Decoded<bool> OutOfServiceOf(const PropertyValue& value);

}  // namespace bacnet
