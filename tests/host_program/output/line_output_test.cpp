#include "host_program/output/line_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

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
    // Every writer is joined before Finish, so all 4 * 500 lines have been handed over and none
    // may be lost.
    for (auto& writer : writers) writer.Join();
    EXPECT_EQ(out->Finish(), 0u);
  }
  const std::vector<std::string> lines = SplitLines(ReadWholeFile(path));
  ASSERT_EQ(lines.size(), 2000u);
  // next[t] is the count expected from thread t. Threads may interleave freely: "0 0", "2 0", "0
  // 1" passes and leaves {2, 0, 1, 0}, while a swapped pair within one thread fails.
  std::vector<int> next(4, 0);
  for (const std::string& line : lines) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &t, &i), 2) << line;
    // Has to stop the test, since t is used as an index on the next line.
    ASSERT_TRUE(t >= 0 && t < 4) << line;
    EXPECT_EQ(i, next[t]++);
  }
}

// More writers than the output has buffers, so threads share one; with
// Finish coming while they still write, each thread's written lines are the
// first of its own, in order, and the rest are counted as lost.
TEST(LineOutput, ManyWritersKeepEachThreadsOrderAndLoseNothingUncounted) {
  struct Case {
    const char* name;
    bool finish_while_writing;
  };
  for (const Case c : {Case{"finish after the writers", false}, Case{"finish among them", true}}) {
    SCOPED_TRACE(c.name);
    constexpr int kThreads = 300;
    constexpr int kLines = 40;
    const ScratchDirectory dir;
    const std::string path = dir.File("lines.txt");
    std::uint64_t lost = 0;
    {
      const auto out = loophost::LineOutput::ToFile(path, loophost::LineOutput::FileMode::kReplace);
      std::atomic<int> started{0};
      std::vector<JoiningThread> writers;
      for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
          ++started;
          for (int i = 0; i < kLines; ++i) out->Write(std::to_string(t) + " " + std::to_string(i));
        });
      // Waiting for 150 of the 300 threads to start makes Finish fall among the writes. The count
      // it returns is dropped, because threads still running may add to it.
      if (c.finish_while_writing) {
        while (started < kThreads / 2) std::this_thread::yield();
        out->Finish();
      }
      for (auto& writer : writers) writer.Join();
      // Called after the joins, so the count also includes lines refused after an earlier Finish.
      lost = out->Finish();
    }
    const std::vector<std::string> lines = SplitLines(ReadWholeFile(path));
    // Each of the 300 * 40 = 12000 lines is either in the file or counted as lost, so none may
    // vanish unnoticed or be counted twice.
    EXPECT_EQ(lines.size() + lost, std::uint64_t{kThreads} * kLines);
    if (!c.finish_while_writing) {
      EXPECT_EQ(lost, 0u);
    }
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : lines) {
      int t = -1, i = -1;
      ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &t, &i), 2) << line;
      ASSERT_TRUE(t >= 0 && t < kThreads) << line;
      // A thread may lose its last lines but not one in the middle: if 1 were lost and 2 written,
      // next[t] would be 1 when 2 is read.
      EXPECT_EQ(i, next[t]++) << "thread " << t;
    }
  }
}

// A file is replaced or appended to; a FIFO is opened without waiting for
// its reader: one nobody reads is refused at once, one being read gets the
// lines.
TEST(LineOutput, OpensFilesWithoutWaitingForAFifosReader) {
  using Mode = loophost::LineOutput::FileMode;
  const ScratchDirectory dir;
  const std::string fifo = dir.File("lines.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = dir.File("missing/lines.txt");
  const struct {
    std::string path;
    std::string error;
  } refused[] = {
      {fifo, "cannot open " + fifo + ": a FIFO that nobody reads"},
      {missing, "cannot open " + missing + ": No such file or directory"},
      {dir.Path(), "cannot open " + dir.Path() + ": Is a directory"},
  };
  for (const auto& c : refused) {
    for (const Mode mode : {Mode::kAppend, Mode::kReplace}) {
      SCOPED_TRACE(c.path);
      try {
        loophost::LineOutput::ToFile(c.path, mode);
        ADD_FAILURE() << "opened";
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), c.error);
      }
    }
  }

  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  {
    const auto out = loophost::LineOutput::ToFile(fifo, Mode::kReplace);
    out->Write("through the FIFO");
    EXPECT_EQ(out->Finish(), 0u);
  }
  char got[64] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 17);
  EXPECT_STREQ(got, "through the FIFO\n");
  close(reader);

  const std::string file = dir.File("lines.txt");
  loophost::LineOutput::ToFile(file, Mode::kReplace)->Write("before");
  loophost::LineOutput::ToFile(file, Mode::kAppend)->Write("appended");
  EXPECT_EQ(ReadWholeFile(file), "before\nappended\n");
  loophost::LineOutput::ToFile(file, Mode::kReplace)->Write("replaced");
  EXPECT_EQ(ReadWholeFile(file), "replaced\n");
}

// One thread writing far more than a buffer holds is never held for the
// gathering: with a gather of an hour, its 64 MiB still go out while it
// writes, each full buffer written at once. The minute's bound only keeps a
// held writer from hanging the test.
TEST(LineOutput, OneThreadWritingMuchIsNotHeldForTheGather) {
  constexpr int kLines = 64 * 1024 * 1024 / 128;
  const ScratchDirectory dir;
  const std::string path = dir.File("lines.txt");
  {
    const auto out =
        loophost::LineOutput::ToFile(path, loophost::LineOutput::FileMode::kReplace, std::chrono::hours(1));
    std::promise<void> written;
    JoiningThread producer([&] {
      std::string line(127, 'x');
      for (int i = 0; i < kLines; ++i) {
        const std::string number = std::to_string(i);
        line.replace(0, number.size(), number);
        out->Write(line);
      }
      written.set_value();
    });
    EXPECT_EQ(written.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready)
        << "the writer held a full buffer for its gather";
    EXPECT_EQ(out->Finish(), 0u);
  }
  const std::vector<std::string> lines = SplitLines(ReadWholeFile(path));
  ASSERT_EQ(lines.size(), std::size_t{kLines});
  for (int i = 0; i < kLines; ++i) {
    const std::string number = std::to_string(i);
    ASSERT_EQ(lines[static_cast<std::size_t>(i)].compare(0, number.size(), number), 0) << "line " << i;
  }
}

TEST(LineOutput, AFullDeviceIsToldOnceAndEveryLineCountedAsLost) {
  // Writing to /dev/full fails with "No space left on device", while opening it works.
  const auto out = loophost::LineOutput::ToFile("/dev/full", loophost::LineOutput::FileMode::kAppend);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 100; ++i) out->Write("a line with\nan inner newline " + std::to_string(i));
  const std::uint64_t lost = out->Finish();
  const std::string told = testing::internal::GetCapturedStderr();
  // The newline inside the text does not make it two lines: 100 calls to Write count as 100.
  EXPECT_EQ(lost, 100u);
  EXPECT_EQ(told,
            "loophost: cannot write to /dev/full: No space left on device; its lines are counted "
            "as lost\n");
  // A write after Finish is accepted without an error and counted as lost, which raises the total
  // from 100 to 101.
  out->Write("after the end");
  EXPECT_EQ(out->Finish(), 101u);
}

}  // namespace
