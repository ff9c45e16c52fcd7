#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host_program/log/told_once.h"
#include "recorded_log.h"

namespace {

using loophost::Priority;

}  // namespace

TEST(ToldOnce, TellsTheFirstComplaintAndOneReleaseAfterIt) {
  struct Case {
    const char* steps;  // C: the failure again, R: recovered
    std::vector<bool> told;
    std::vector<const char*> messages;  // "lost N" warnings and "back N" infos, N the step
  };
  const Case cases[] = {
      {"C", {true}, {"lost 0"}},
      {"CCC", {true, false, false}, {"lost 0"}},
      {"R", {false}, {}},
      {"RRC", {false, false, true}, {"lost 2"}},
      {"CR", {true, true}, {"lost 0", "back 1"}},
      {"CCRR", {true, false, true, false}, {"lost 0", "back 2"}},
      {"CRCCR", {true, true, true, false, true}, {"lost 0", "back 1", "lost 2", "back 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    const RecordedLog recorded;
    loophost::ToldOnce once;
    std::vector<bool> told;
    for (int step = 0; c.steps[step] != '\0'; ++step)
      told.push_back(c.steps[step] == 'C' ? once.Complain(Priority::kWarning, "lost %d", step)
                                          : once.Release(Priority::kInfo, "back %d", step));
    EXPECT_EQ(told, c.told);
    std::vector<RecordedLog::Message> expected;
    for (const std::string text : c.messages)
      expected.push_back({text.rfind("lost", 0) == 0 ? Priority::kWarning : Priority::kInfo, text, {}});
    EXPECT_EQ(recorded.Messages(), expected);
  }
}

TEST(ToldOnce, ThreadsThatFailAtOnceTellItOnce) {
  const RecordedLog recorded;
  loophost::ToldOnce once;
  std::vector<std::thread> threads;
  std::vector<int> told(8, 0);
  for (int& count : told)
    threads.emplace_back([&once, &count] {
      for (int i = 0; i < 1000; ++i) count += once.Complain(Priority::kError, "queue full") ? 1 : 0;
    });
  for (std::thread& thread : threads) thread.join();
  int total = 0;
  for (const int count : told) total += count;
  EXPECT_EQ(total, 1);
  EXPECT_EQ(recorded.Messages(), (std::vector<RecordedLog::Message>{{Priority::kError, "queue full", {}}}));
}
