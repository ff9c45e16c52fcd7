#include "utf8_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Hex(const std::string& text) {
  std::string hex;
  for (const char c : text) {
    static const char kDigits[] = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(c);
    hex += {kDigits[byte >> 4], kDigits[byte & 15], ' '};
  }
  return hex;
}

// Each sequence alone, with what the check makes of it: the edges of every
// length, and every way a sequence is ill formed.
TEST(Utf8Check, TakesWellFormedSequencesAndNothingElse) {
  struct Case {
    std::string text;
    std::size_t length;  // of the sequence at the start; 0: none
  };
  const Case cases[] = {
      {"A", 1},
      {"\x7f", 1},
      {"\xc2\x80", 2},          // U+0080, the smallest of two bytes
      {"\xdf\xbf", 2},          // U+07FF
      {"\xe0\xa0\x80", 3},      // U+0800
      {"\xed\x9f\xbf", 3},      // U+D7FF, below the surrogates
      {"\xee\x80\x80", 3},      // U+E000, above them
      {"\xef\xbf\xbf", 3},      // U+FFFF
      {"\xf0\x90\x80\x80", 4},  // U+10000
      {"\xf4\x8f\xbf\xbf", 4},  // U+10FFFF, the largest
      // Overlong forms.
      {"\xc0\xaf", 0},
      {"\xc1\xbf", 0},
      {"\xe0\x80\xaf", 0},
      {"\xe0\x9f\xbf", 0},
      {"\xf0\x80\x80\xaf", 0},
      {"\xf0\x8f\xbf\xbf", 0},
      // Surrogates.
      {"\xed\xa0\x80", 0},
      {"\xed\xbf\xbf", 0},
      // Past U+10FFFF.
      {"\xf4\x90\x80\x80", 0},
      {"\xf5\x80\x80\x80", 0},
      {"\xf7\xbf\xbf\xbf", 0},
      {"\xf8\x88\x80\x80\x80", 0},
      {"\xff", 0},
      // A continuation byte without its lead, and sequences cut short, at
      // the end or by another character.
      {"\x80", 0},
      {"\xbf", 0},
      {"\xc3", 0},
      {"\xe2\x82", 0},
      {"\xf0\x9f\x94", 0},
      {"\xe2\x82"
       "A",
       0},
      {"\xc3\xc3\xa9", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.text));
    EXPECT_EQ(Utf8SequenceLength(c.text, 0), c.length);
    EXPECT_EQ(CheckUtf8(c.text),
              c.length == c.text.size() ? Utf8Verdict::kWellFormed : Utf8Verdict::kMalformed);
  }
}

// The check walks the whole text and names its first fault: a NUL, or a
// sequence that is not well formed, wherever either stands.
TEST(Utf8Check, NamesAWholeTextsFirstFault) {
  struct Case {
    std::string text;
    Utf8Verdict verdict;
  };
  const Case cases[] = {
      {"", Utf8Verdict::kWellFormed},
      {"\xc2\xb0"
       "C \xe2\x82\xac \xf0\x9f\x94\xa5",
       Utf8Verdict::kWellFormed},
      {std::string("a\0b", 3), Utf8Verdict::kHoldsNul},
      {std::string("\0", 1), Utf8Verdict::kHoldsNul},
      {std::string("a\0\xff", 3), Utf8Verdict::kHoldsNul},
      {std::string("\xff\0", 2), Utf8Verdict::kMalformed},
      // A NUL is never read as a sequence's continuation.
      {std::string("\xc3\0", 2), Utf8Verdict::kMalformed},
      {"Temperatur \xfc"
       "berschritten",
       Utf8Verdict::kMalformed},
      {"ok \xed\xa0\x80", Utf8Verdict::kMalformed},
      {"ends cut \xf0\x9f\x94", Utf8Verdict::kMalformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.text));
    EXPECT_EQ(CheckUtf8(c.text), c.verdict);
  }
  // Lengths at places within a text, as a reader stepping through it sees them.
  const std::string text = "a\xc3\xa9\xe2\x82\xac\x80";
  EXPECT_EQ(Utf8SequenceLength(text, 0), 1u);
  EXPECT_EQ(Utf8SequenceLength(text, 1), 2u);
  EXPECT_EQ(Utf8SequenceLength(text, 2), 0u);
  EXPECT_EQ(Utf8SequenceLength(text, 3), 3u);
  EXPECT_EQ(Utf8SequenceLength(text, 6), 0u);
}

}  // namespace
