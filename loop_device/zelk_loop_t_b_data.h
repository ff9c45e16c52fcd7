#pragma once

#include <cstddef>
#include <cstdint>

#include "ttime.h"

// The record of data type 5156, handed to the host as report, history entry
// and cache: 39 packed bytes in native (little-endian) order. Its floats may
// be unaligned: copy them with memcpy, never bind a pointer or reference.
struct __attribute__((packed)) zelk_loop_t_b_Data_t {
  std::uint32_t id;
  float values[7];
  TTime time;
};

static_assert(sizeof(zelk_loop_t_b_Data_t) == 39, "the record is 39 bytes");
static_assert(offsetof(zelk_loop_t_b_Data_t, id) == 0, "id at byte 0");
static_assert(offsetof(zelk_loop_t_b_Data_t, values) == 4, "values at byte 4");
static_assert(offsetof(zelk_loop_t_b_Data_t, time) == 32, "time at byte 32");
