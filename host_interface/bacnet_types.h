#pragma once

#include <cstdint>

// BACnet enumerations as the host's BACnet base takes them.
enum BACnetObjectType : std::uint32_t {
  OBJECT_ANALOG_INPUT = 0,
  OBJECT_ANALOG_OUTPUT = 1,
  OBJECT_ANALOG_VALUE = 2,
  OBJECT_BINARY_INPUT = 3,
  OBJECT_DEVICE = 8,
};

enum BACNET_PROPERTY_ID : std::uint32_t {
  PROP_OBJECT_IDENTIFIER = 75,
  PROP_OBJECT_NAME = 77,
  PROP_PRESENT_VALUE = 85,
};

// Array index meaning "the whole property": the request carries no index.
constexpr std::uint32_t BACNET_ARRAY_ALL = 0xFFFFFFFFu;
