#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "host_program/log/backoff.h"

using std::chrono::milliseconds;

TEST(Backoff, DoublesFromTheFirstPauseUpToTheLongestAndStartsAgainAfterAReset) {
  struct Case {
    const char* name;
    milliseconds first;
    milliseconds longest;
    const char* steps;  // F: one more failure, R: reached again
    std::vector<long long> pauses;  // after each F, in ms
  };
  const Case cases[] = {
      {"defaults", loophost::Backoff::kFirst, loophost::Backoff::kLongest, "FFFFFFFFF",
       {100, 200, 400, 800, 1600, 3200, 5000, 5000, 5000}},
      {"reset", milliseconds(100), milliseconds(5000), "FFFRFFRRF", {100, 200, 400, 100, 200, 100}},
      {"reset before any failure", milliseconds(100), milliseconds(5000), "RF", {100}},
      {"cut short", milliseconds(20), milliseconds(200), "FFFFFF", {20, 40, 80, 160, 200, 200}},
      {"first over half the longest", milliseconds(3000), milliseconds(5000), "FFF", {3000, 5000, 5000}},
      {"first is the longest", milliseconds(50), milliseconds(50), "FFRF", {50, 50, 50}},
      {"no pause", milliseconds(0), milliseconds(5000), "FF", {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loophost::Backoff backoff(c.first, c.longest);
    std::vector<long long> pauses;
    for (const char* step = c.steps; *step != '\0'; ++step) {
      if (*step == 'R')
        backoff.Reset();
      else
        pauses.push_back(backoff.Next().count());
    }
    EXPECT_EQ(pauses, c.pauses);
  }
}
