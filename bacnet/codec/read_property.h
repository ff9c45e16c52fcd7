#pragma once

#include <cstddef>
#include <cstdint>

#include "bacnet/codec/decoded.h"
#include "bacnet/codec/property_value.h"
#include "bacnet/codec/tags.h"
#include "bacnet/codec/types.h"

// The ReadProperty service (ASHRAE 135 clause 15.5): request and ComplexACK.
namespace bacnet {

struct ReadPropertyAck {
  PropertyReference reference;
  ApplicationValue value;
};

// An acknowledgement of any property value (a name, units, flags...).
struct ReadPropertyValueAck {
  PropertyReference reference;
  PropertyValue value;
};

// Whole APDUs.
Bytes EncodeReadPropertyRequest(std::uint8_t invoke_id, const PropertyReference& reference);
Bytes EncodeReadPropertyAck(std::uint8_t invoke_id, const PropertyReference& reference, float value);
Bytes EncodeReadPropertyAck(std::uint8_t invoke_id, const PropertyReference& reference,
                            const PropertyValue& value);
// Any value, already encoded (an array's elements, a list, a type PropertyValue lacks).
Bytes EncodeReadPropertyAckOfEncoded(std::uint8_t invoke_id, const PropertyReference& reference,
                                     const Bytes& encoded_value);

// Service parameters, after the APDU header.
Decoded<PropertyReference> DecodeReadPropertyRequest(const std::uint8_t* data, std::size_t size);
// Exactly one numeric value is taken.
Decoded<ReadPropertyAck> DecodeReadPropertyAck(const std::uint8_t* data, std::size_t size);
// Exactly one value of any type PropertyValue holds.
Decoded<ReadPropertyValueAck> DecodeReadPropertyValueAck(const std::uint8_t* data, std::size_t size);

}  // namespace bacnet
