#include "host_program/text/display_width.h"

#include <gtest/gtest.h>

TEST(DisplayWidth, CountsTheColumnsATerminalGivesEachCharacter) {
  const struct {
    const char* text;
    std::size_t width;
  } cases[] = {
      {"", 0},
      {"Supply", 6},
      {"\xC2\xB0"
       "C",
       2},                              // °C: two octets, one column
      {"Vorlauf \xC3\xBC", 9},          // ü
      {"\xE6\xB8\xA9\xE5\xBA\xA6", 4},  // 温度: wide
      {"e\xCC\x81", 1},                 // e and a combining acute accent
      {"\xEF\xBC\xA1", 2},              // a fullwidth A
      {"a\x1B", 5},                     // ESC as \x1B
      {"\xC2\x9B", 4},                  // CSI (C1) as \x9B
      {"cut \xC2", 5},                  // a lone lead octet: one mark
      {"\xED\xA0\x80", 3},              // a surrogate is no UTF-8: three marks
      {"\\x1B[2JSupply", 13},           // as TerminalText shows it
  };
  for (const auto& one : cases) EXPECT_EQ(loophost::DisplayWidth(one.text), one.width) << one.text;
}
