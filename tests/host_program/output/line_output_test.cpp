#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host_program/output/line_output.h"
#include "joining_thread.h"
#include "scratch_directory.h"

namespace {

TEST(LineOutput, LinesFromManyThreadsArriveWholeAndInEachThreadsOrder) {
  const ScratchDirectory dir;
  const std::string path = dir.File("lines.txt");
  {
    const auto out = loophost::LineOutput::ToFile(path, loophost::LineOutput::FileMode::kReplace);
    std::vector<JoiningThread> writers;
    for (int t = 0; t < 4; ++t)
      writers.emplace_back([&, t] {
        for (int i = 0; i < 500; ++i) out->Write(std::to_string(t) + " " + std::to_string(i));
      });
    for (auto& writer : writers) writer.Join();
    EXPECT_EQ(out->Finish(), 0u);
  }
  const std::vector<std::string> lines = SplitLines(ReadWholeFile(path));
  ASSERT_EQ(lines.size(), 2000u);
  std::vector<int> next(4, 0);
  for (const std::string& line : lines) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < 4) << line;
    EXPECT_EQ(i, next[t]++);
  }
}

TEST(LineOutput, AFullDeviceIsToldOnceAndEveryLineCountedAsLost) {
  const auto out = loophost::LineOutput::ToFile("/dev/full", loophost::LineOutput::FileMode::kAppend);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 100; ++i) out->Write("a line with\nan inner newline " + std::to_string(i));
  const std::uint64_t lost = out->Finish();
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lost, 100u);
  EXPECT_EQ(told,
            "loophost: cannot write to /dev/full: No space left on device; its lines are counted "
            "as lost\n");
  out->Write("after the end");
  EXPECT_EQ(out->Finish(), 101u);
}

}  // namespace
