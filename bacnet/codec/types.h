#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace bacnet {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kDefaultPort = 47808;
constexpr std::uint32_t kMaxInstance = 0x3FFFFF;
constexpr std::uint16_t kMaxObjectType = 0x3FF;

// Object and property numbers used here (ASHRAE 135 clause 21).
constexpr std::uint16_t kObjectAnalogInput = 0;
constexpr std::uint16_t kObjectDevice = 8;
constexpr std::uint32_t kPropertyApduTimeout = 11;
constexpr std::uint32_t kPropertyApplicationSoftwareVersion = 12;
constexpr std::uint32_t kPropertyDeviceAddressBinding = 30;
constexpr std::uint32_t kPropertyFirmwareRevision = 44;
constexpr std::uint32_t kPropertyMaxApduLengthAccepted = 62;
constexpr std::uint32_t kPropertyModelName = 70;
constexpr std::uint32_t kPropertyNumberOfApduRetries = 73;
constexpr std::uint32_t kPropertyObjectIdentifier = 75;
constexpr std::uint32_t kPropertyObjectList = 76;
constexpr std::uint32_t kPropertyObjectName = 77;
constexpr std::uint32_t kPropertyObjectType = 79;
constexpr std::uint32_t kPropertyOutOfService = 81;
constexpr std::uint32_t kPropertyPresentValue = 85;
constexpr std::uint32_t kPropertyProtocolObjectTypesSupported = 96;
constexpr std::uint32_t kPropertyProtocolServicesSupported = 97;
constexpr std::uint32_t kPropertyProtocolVersion = 98;
constexpr std::uint32_t kPropertyReliability = 103;
constexpr std::uint32_t kPropertySegmentationSupported = 107;
constexpr std::uint32_t kPropertyStatusFlags = 111;
constexpr std::uint32_t kPropertySystemStatus = 112;
constexpr std::uint32_t kPropertyUnits = 117;
constexpr std::uint32_t kPropertyVendorIdentifier = 120;
constexpr std::uint32_t kPropertyVendorName = 121;
constexpr std::uint32_t kPropertyProtocolRevision = 139;
constexpr std::uint32_t kPropertyDatabaseRevision = 155;
constexpr std::uint32_t kPropertyPropertyList = 371;

// Service choices.
constexpr std::uint8_t kServiceReadProperty = 12;  // confirmed
constexpr std::uint8_t kServiceIAm = 0;            // unconfirmed
constexpr std::uint8_t kServiceWhoIs = 8;          // unconfirmed

// Error classes and codes answered by the simulated device.
constexpr std::uint32_t kErrorClassObject = 1;
constexpr std::uint32_t kErrorClassProperty = 2;
constexpr std::uint32_t kErrorCodeUnknownObject = 31;
constexpr std::uint32_t kErrorCodeUnknownProperty = 32;
constexpr std::uint32_t kErrorCodeInvalidArrayIndex = 42;
constexpr std::uint32_t kErrorCodePropertyIsNotAnArray = 50;

// Reject and abort reasons.
constexpr std::uint8_t kRejectOther = 0;
constexpr std::uint8_t kRejectInvalidTag = 4;
constexpr std::uint8_t kRejectUnrecognizedService = 9;
constexpr std::uint8_t kAbortOther = 0;
constexpr std::uint8_t kAbortSegmentationNotSupported = 4;

struct ObjectId {
  std::uint16_t type = 0;      // 10 bits
  std::uint32_t instance = 0;  // 22 bits

  bool operator==(const ObjectId& other) const { return type == other.type && instance == other.instance; }
  bool operator!=(const ObjectId& other) const { return !(*this == other); }
};

// The property a ReadProperty names; no array index means the whole property.
struct PropertyReference {
  ObjectId object;
  std::uint32_t property = 0;
  std::optional<std::uint32_t> array_index;

  bool operator==(const PropertyReference& other) const {
    return object == other.object && property == other.property && array_index == other.array_index;
  }
  bool operator!=(const PropertyReference& other) const { return !(*this == other); }
};

}  // namespace bacnet
