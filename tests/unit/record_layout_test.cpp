/*
 * Pins the packed 39-byte record that is exchanged as raw bytes: id, seven floats, then the time,
 * each number with its low byte first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zelk_loop_t_b_data.h"

namespace {

TEST(RecordLayout, FieldsSitAtTheirByteOffsetsInNativeOrder) {
  zelk_loop_t_b_Data_t record;
  std::memset(&record, 0, sizeof record);
  record.id = 0x04030201u;
  const float last = 1.0f;  // 0x3F800000
  // Offset 28 is the 4-byte id plus six 4-byte floats, so this write must land in values[6], which
  // the last check reads by name.
  std::memcpy(reinterpret_cast<unsigned char*>(&record) + 28, &last, sizeof last);
  record.time = TTime{0x07EA, 12, 21, 7, 52, 11};

  std::vector<unsigned char> bytes(39);
  std::memcpy(bytes.data(), &record, bytes.size());
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4),
            (std::vector<unsigned char>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 28, bytes.begin() + 32),
            (std::vector<unsigned char>{0x00, 0x00, 0x80, 0x3F}));
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 32, bytes.end()),
            (std::vector<unsigned char>{0xEA, 0x07, 12, 21, 7, 52, 11}));
  EXPECT_EQ(record.values[6], 1.0f);
}

}  // namespace
