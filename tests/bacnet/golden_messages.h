#pragma once

#include "bacnet/codec/types.h"

// BACnet/IP datagrams worked out by hand from ASHRAE 135 (Annex J, clauses
// 20 and 21), invoke id 0: analog-input 22199 (0x000056B7), present-value (85).
namespace golden {

// BVLC unicast, NPDU expecting a reply, confirmed ReadProperty, no array index.
inline const bacnet::Bytes kReadPropertyRequest{
    0x81, 0x0A, 0x00, 0x11,        // BVLC: Original-Unicast-NPDU, 17 octets
    0x01, 0x04,                    // NPDU: version 1, expecting reply
    0x00, 0x05, 0x00, 0x0C,        // confirmed request, 1476 octets, id 0, ReadProperty
    0x0C, 0x00, 0x00, 0x56, 0xB7,  // [0] object identifier
    0x19, 0x55};                   // [1] property identifier

// Its ComplexACK with the REAL 21.5 (0x41AC0000).
inline const bacnet::Bytes kReadPropertyAck{
    0x81, 0x0A, 0x00, 0x17, 0x01, 0x00, 0x30, 0x00, 0x0C,  // ComplexACK, id 0, ReadProperty
    0x0C, 0x00, 0x00, 0x56, 0xB7, 0x19, 0x55, 0x3E, 0x44, 0x41, 0xAC, 0x00, 0x00, 0x3F};  // [3] { REAL 21.5 }

// Error object (1) / unknown-object (31).
inline const bacnet::Bytes kReadPropertyError{0x81, 0x0A, 0x00, 0x0D, 0x01,
                                              0x00, 0x50, 0x00, 0x0C,   // Error, id 0, ReadProperty
                                              0x91, 0x01, 0x91, 0x1F};  // enumerated class, enumerated code

inline const bacnet::PropertyReference kPresentValue22199{
    bacnet::ObjectId{bacnet::kObjectAnalogInput, 22199}, bacnet::kPropertyPresentValue, {}};

// The BACnet/IP header of a message whose APDU is `apdu`, as our replies carry it.
inline bacnet::Bytes Framed(const bacnet::Bytes& apdu) {
  const std::size_t length = 6 + apdu.size();
  bacnet::Bytes out{0x81, 0x0A, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
                    0x01, 0x00};
  out.insert(out.end(), apdu.begin(), apdu.end());
  return out;
}

// The descriptive properties of analog-input 22199: requests differ from
// kReadPropertyRequest only in the property octet, replies carry:
inline bacnet::Bytes ReadPropertyRequestFor(std::uint8_t property) {
  bacnet::Bytes request = kReadPropertyRequest;
  request.back() = property;
  return request;
}

// A ComplexACK for analog-input 22199's `property` carrying `value_octets`.
inline bacnet::Bytes AckOf(std::uint8_t property, const bacnet::Bytes& value_octets) {
  bacnet::Bytes apdu{0x30, 0x00, 0x0C, 0x0C, 0x00, 0x00, 0x56, 0xB7, 0x19, property, 0x3E};
  apdu.insert(apdu.end(), value_octets.begin(), value_octets.end());
  apdu.push_back(0x3F);
  return Framed(apdu);
}

// object-name (77) "Supply temperature", UTF-8: extended length 19.
inline const bacnet::Bytes kObjectNameUtf8{0x75, 0x13, 0x00, 'S', 'u', 'p', 'p', 'l', 'y', ' ', 't',
                                           'e',  'm',  'p',  'e', 'r', 'a', 't', 'u', 'r', 'e'};
// object-name "Température", ISO 8859-1 (character set 5, e-acute 0xE9).
inline const bacnet::Bytes kObjectNameLatin1{0x75, 0x0C, 0x05, 'T', 'e', 'm', 'p',
                                             0xE9, 'r',  'a',  't', 'u', 'r', 'e'};
inline const bacnet::Bytes kUnitsDegreesCelsius{0x91, 0x3E};     // units (117) 62
inline const bacnet::Bytes kStatusFlagsFault{0x82, 0x04, 0x40};  // status-flags (111), 4 unused bits
inline const bacnet::Bytes kReliabilityOverRange{0x91, 0x02};    // reliability (103) 2
inline const bacnet::Bytes kOutOfServiceTrue{0x11};              // out-of-service (81)

// Foreign-device registration and distribution (Annex J).
inline const bacnet::Bytes kRegisterForeignDevice60s{0x81, 0x05, 0x00, 0x06, 0x00, 0x3C};
inline const bacnet::Bytes kBvlcResultAck{0x81, 0x00, 0x00, 0x06, 0x00, 0x00};
inline const bacnet::Bytes kBvlcResultRegisterNak{0x81, 0x00, 0x00, 0x06, 0x00, 0x30};
// A global Who-Is handed to the BBMD.
inline const bacnet::Bytes kDistributeWhoIs{0x81, 0x09, 0x00, 0x08, 0x01, 0x00, 0x10, 0x08};
// The same NPDU forwarded from 127.0.0.1:47808.
inline const bacnet::Bytes kForwardedWhoIs{0x81, 0x04, 0x00, 0x0E, 0x7F, 0x00, 0x00,
                                           0x01, 0xBA, 0xC0, 0x01, 0x00, 0x10, 0x08};

// A BBMD's tables (Annex J.2.2 to J.2.8): the requests, then the
// acknowledgements of a BDT holding 127.0.0.1:47808 with an all-ones mask and
// 10.0.0.2:47809 with 255.255.255.0, and of an FDT holding 127.0.0.2:47808,
// time-to-live 60 s, 75 s left, and 127.0.0.3:4660, 300 s, 12 s left.
inline const bacnet::Bytes kReadBdt{0x81, 0x02, 0x00, 0x04};
inline const bacnet::Bytes kReadFdt{0x81, 0x06, 0x00, 0x04};
inline const bacnet::Bytes kReadBdtAck{0x81, 0x03, 0x00, 0x18,              // 24 octets
                                       0x7F, 0x00, 0x00, 0x01, 0xBA, 0xC0,  // 127.0.0.1:47808
                                       0xFF, 0xFF, 0xFF, 0xFF,              // its mask
                                       0x0A, 0x00, 0x00, 0x02, 0xBA, 0xC1,  // 10.0.0.2:47809
                                       0xFF, 0xFF, 0xFF, 0x00};             // its mask
inline const bacnet::Bytes kReadFdtAck{0x81, 0x07, 0x00, 0x18,              // 24 octets
                                       0x7F, 0x00, 0x00, 0x02, 0xBA, 0xC0,  // 127.0.0.2:47808
                                       0x00, 0x3C, 0x00, 0x4B,              // 60 s, 75 s left
                                       0x7F, 0x00, 0x00, 0x03, 0x12, 0x34,  // 127.0.0.3:4660
                                       0x01, 0x2C, 0x00, 0x0C};             // 300 s, 12 s left
inline const bacnet::Bytes kReadBdtNak{0x81, 0x00, 0x00, 0x06, 0x00, 0x20};
inline const bacnet::Bytes kReadFdtNak{0x81, 0x00, 0x00, 0x06, 0x00, 0x40};

}  // namespace golden
