#pragma once

#include "bacnet/codec/types.h"

// BACnet/IP datagrams worked out by hand from ASHRAE 135 (Annex J, clauses
// 20 and 21), invoke id 0: analog-input 22199 (0x000056B7), present-value (85).
namespace golden {

// BVLC unicast, NPDU expecting a reply, confirmed ReadProperty, no array index.
inline const bacnet::Bytes kReadPropertyRequest{
    0x81, 0x0A, 0x00, 0x11,                    // BVLC: Original-Unicast-NPDU, 17 octets
    0x01, 0x04,                                // NPDU: version 1, expecting reply
    0x00, 0x05, 0x00, 0x0C,                    // confirmed request, 1476 octets, id 0, ReadProperty
    0x0C, 0x00, 0x00, 0x56, 0xB7,              // [0] object identifier
    0x19, 0x55};                               // [1] property identifier

// Its ComplexACK with the REAL 21.5 (0x41AC0000).
inline const bacnet::Bytes kReadPropertyAck{
    0x81, 0x0A, 0x00, 0x17,
    0x01, 0x00,
    0x30, 0x00, 0x0C,                          // ComplexACK, id 0, ReadProperty
    0x0C, 0x00, 0x00, 0x56, 0xB7,
    0x19, 0x55,
    0x3E, 0x44, 0x41, 0xAC, 0x00, 0x00, 0x3F}; // [3] { REAL 21.5 }

// Error object (1) / unknown-object (31).
inline const bacnet::Bytes kReadPropertyError{
    0x81, 0x0A, 0x00, 0x0D,
    0x01, 0x00,
    0x50, 0x00, 0x0C,                          // Error, id 0, ReadProperty
    0x91, 0x01, 0x91, 0x1F};                   // enumerated class, enumerated code

inline const bacnet::PropertyReference kPresentValue22199{
    bacnet::ObjectId{bacnet::kObjectAnalogInput, 22199}, bacnet::kPropertyPresentValue, {}};

// The BACnet/IP header of a message whose APDU is `apdu`, as our replies carry it.
inline bacnet::Bytes Framed(const bacnet::Bytes& apdu) {
  const std::size_t length = 6 + apdu.size();
  bacnet::Bytes out{0x81, 0x0A, static_cast<std::uint8_t>(length >> 8),
                    static_cast<std::uint8_t>(length), 0x01, 0x00};
  out.insert(out.end(), apdu.begin(), apdu.end());
  return out;
}

}  // namespace golden
