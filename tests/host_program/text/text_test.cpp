#include <gtest/gtest.h>

#include <cmath>

#include "host_program/text/csv_row.h"
#include "host_program/text/record_decoding.h"
#include "packed_record.h"

TEST(RecordDecoding, ReadsIdValuesAndTimeFromTheirOffsets) {
  const float values[7] = {1.5f, -2.0f, 3.25f, 0.0f, 1e-5f, 123.456f, -7.0f};
  const unsigned char time[7] = {0xE8, 0x07, 2, 29, 23, 59, 58};  // 2024 little-endian
  const std::vector<unsigned char> bytes = Record(0x01020304, values, time);
  const auto record = loophost::DecodeRecord(bytes.data(), 39);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->id, 0x01020304u);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(record->values[k], values[k]) << k;
  EXPECT_EQ(record->time, "2024-02-29 23:59:58");

  const unsigned char zero_time[7] = {};
  EXPECT_FALSE(loophost::DecodeRecord(Record(1, values, zero_time).data(), 39)->time);
  EXPECT_FALSE(loophost::DecodeRecord(bytes.data(), 38));
  EXPECT_EQ(loophost::ToHex(bytes.data(), 5), "0403020100");
}

TEST(CsvRow, QuotesOnlyFieldsThatNeedIt) {
  EXPECT_EQ(loophost::CsvRow({"a", "", "b c"}), "a,,b c");
  EXPECT_EQ(loophost::CsvRow({"x,y", "say \"hi\"", "two\nlines"}),
            "\"x,y\",\"say \"\"hi\"\"\",\"two\nlines\"");
}
