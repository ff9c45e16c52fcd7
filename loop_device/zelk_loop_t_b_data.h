#pragma once

#include <cstddef>
#include <cstdint>

#include "loop_record_layout.h"
#include "ttime.h"

// The record of data type 5156, handed to the host as report, history entry
// and cache: packed bytes in native (little-endian) order. Its floats may be
// unaligned: copy them with memcpy, never bind a pointer or reference.
struct __attribute__((packed)) zelk_loop_t_b_Data_t {
  std::uint32_t id;
  float values[loop_layout::kValueCount];
  TTime time;
};

static_assert(sizeof(zelk_loop_t_b_Data_t) == loop_layout::kRecordSize, "record size");
static_assert(offsetof(zelk_loop_t_b_Data_t, id) == loop_layout::kIdOffset, "id offset");
static_assert(offsetof(zelk_loop_t_b_Data_t, values) == loop_layout::kValuesOffset, "values offset");
static_assert(offsetof(zelk_loop_t_b_Data_t, time) == loop_layout::kTimeOffset, "time offset");
static_assert(sizeof(TTime) == loop_layout::kTimeSize, "time size");
