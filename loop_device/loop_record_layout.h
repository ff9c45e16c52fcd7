#pragma once

#include <cstdint>

// What a loop device reads and the record it hands out, for the device itself
// and for programs that serve or decode it without linking it.
namespace loop_layout {

// The analog inputs read in one pass, in record order: 22199 to 22217, step 3.
inline constexpr unsigned kValueCount = 7;
inline constexpr std::uint32_t kFirstInput = 22199;
inline constexpr std::uint32_t kInputStep = 3;

// The analog-input instance that value k of the record comes from.
constexpr std::uint32_t InputInstance(unsigned k) { return kFirstInput + kInputStep * k; }

// The record: packed, little-endian, ending with the host's packed time.
inline constexpr unsigned kIdOffset = 0;
inline constexpr unsigned kValuesOffset = 4;
inline constexpr unsigned kTimeOffset = kValuesOffset + 4 * kValueCount;
inline constexpr unsigned kTimeSize = 7;
inline constexpr unsigned kRecordSize = kTimeOffset + kTimeSize;

static_assert(kRecordSize == 39, "the record is 39 bytes");

}  // namespace loop_layout
