#include "host_program/text/terminal_text.h"

#include <gtest/gtest.h>

TEST(TerminalText, WritesEveryControlCharacterAsItsCodeAndKeepsTheRest) {
  const struct {
    const char* given;
    const char* shown;
  } cases[] = {
      {"Supply temperature", "Supply temperature"},
      {"Vorlauf \xC3\xBC \xE2\x82\xAC", "Vorlauf \xC3\xBC \xE2\x82\xAC"},  // ü, €
      {"\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},                          // a title change
      {"a\x1B[2Jb", "a\\x1B[2Jb"},                                         // clear screen
      {"two\nlines\r", "two\\x0Alines\\x0D"},
      {"tab\there", "tab\\x09here"},
      {"del\x7F", "del\\x7F"},
      {"c1 \xC2\x9B"
       "2J",
       "c1 \\x9B2J"},                        // CSI as U+009B
      {"nbsp \xC2\xA0.", "nbsp \xC2\xA0."},  // U+00A0 is no control
      {"cut \xC2", "cut \xC2"},              // a lone lead octet stays
  };
  for (const auto& one : cases) EXPECT_EQ(loophost::TerminalText(one.given), one.shown) << one.given;
}
