#pragma once

#include <cstdint>
#include <optional>
#include <string>

// BACnetReliability (ASHRAE 135 clause 21).
namespace bacnet {

constexpr std::uint32_t kReliabilityNoFaultDetected = 0;
constexpr std::uint32_t kReliabilityOverRange = 2;
// Past the standard's values up to this one, the vendors' own.
constexpr std::uint32_t kLargestReliability = 65535;

// The name, or the number for one the table does not name.
std::string ReliabilityName(std::uint32_t reliability);
std::optional<std::uint32_t> ReliabilityByName(const std::string& name);

}  // namespace bacnet
