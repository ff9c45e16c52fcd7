#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "captured_output.h"
#include "log_line.h"
#include "value_text.h"

namespace {

// A value as it arrives in the record: four bytes, copied into a float.
float FromBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

struct FloatText {
  std::uint32_t bits;
  const char* line_text;   // value lines: the stream's default float format
  const char* value_text;  // alarm and change-report messages: 9 digits
};

// The same bytes on every target: a host compares and stores these texts.
const std::vector<FloatText> kFloatTexts = {
    {0x41AC0000, "21.5", "21.5"},
    {0x42F6E9E0, "123.457", "123.456787"},
    {0x3727C5AC, "1e-05", "9.99999975e-06"},
    {0x38D1B717, "0.0001", "9.99999975e-05"},
    {0x41CA6666, "25.3", "25.2999992"},
    {0x41BC0000, "23.5", "23.5"},
    {0x41F00000, "30", "30"},
    {0x3DCCCCCD, "0.1", "0.100000001"},
    {0x501502F9, "1e+10", "1e+10"},
    {0x47C35000, "100000", "100000"},
    {0x49742400, "1e+06", "1000000"},
    {0x4B189680, "1e+07", "10000000"},
    {0x4B800000, "1.67772e+07", "16777216"},
    {0xC0880000, "-4.25", "-4.25"},
    {0x00000000, "0", "0"},
    {0x80000000, "-0", "-0"},
    {0x7F7FFFFF, "3.40282e+38", "3.40282347e+38"},
    // The smallest subnormal: a target that flushed denormals would print 0.
    {0x00000001, "1.4013e-45", "1.40129846e-45"},
    {0x7F800000, "inf", "inf"},
    {0xFF800000, "-inf", "-inf"},
    {0x7FC00000, "nan", "nan"},
};

TEST(FloatText, LogLinesAndValueTextsAreTheSameBytesOnEveryTarget) {
  std::vector<std::string> lines;
  {
    CapturedOutput output;
    for (const FloatText& row : kFloatTexts) LogLine(" value:", FromBits(row.bits));
    lines = output.Lines();
  }
  ASSERT_EQ(lines.size(), kFloatTexts.size());
  for (std::size_t i = 0; i < kFloatTexts.size(); ++i) {
    const FloatText& row = kFloatTexts[i];
    SCOPED_TRACE(::testing::Message() << "bits 0x" << std::hex << row.bits);
    EXPECT_EQ(lines[i], std::string(" value:") + row.line_text);
    EXPECT_EQ(ValueText(FromBits(row.bits)), row.value_text);
  }
}

}  // namespace
