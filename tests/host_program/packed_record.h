#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// A record as the loop device lays it out, built byte by byte.
inline std::vector<unsigned char> Record(std::uint32_t id, const float (&values)[7],
                                         const unsigned char (&time)[7]) {
  std::vector<unsigned char> bytes(39);
  std::memcpy(bytes.data(), &id, 4);
  std::memcpy(bytes.data() + 4, values, 28);
  std::memcpy(bytes.data() + 32, time, 7);
  return bytes;
}
