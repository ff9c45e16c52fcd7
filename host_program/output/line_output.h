#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_program/output/replaced_file.h"

namespace loophost {

// Whole lines to standard output or a file, from any thread. A caller only
// appends to its thread's buffer (one of several, so thousands of device
// threads do not queue on one lock, and a thread's lines stay in order); one
// writer thread hands what has gathered in all of them to the file in one
// write, at the latest kGather after the first of those lines came, so a
// killed program loses at most the lines of its last 10 ms. A buffer filled
// to its limit has the writer come at once, so one thread writing much is
// never held back by the gathering. A failed write is told on standard error
// once, and its lines are counted as lost.
class LineOutput {
 public:
  // How long a first line waits for others to share its write: one wake-up
  // of the writer and one write(2) serve them all.
  static constexpr std::chrono::milliseconds kGather{10};

  static std::unique_ptr<LineOutput> ToStdout();
  static std::unique_ptr<LineOutput> ToStderr();
  enum class FileMode { kAppend, kReplace };
  // Throws std::runtime_error naming the file when it cannot be opened.
  // `gather` other than kGather is for tests.
  static std::unique_ptr<LineOutput> ToFile(const std::string& path, FileMode mode,
                                            std::chrono::milliseconds gather = kGather);
  // The new file of `file`, its messages naming the path it replaces.
  static std::unique_ptr<LineOutput> ToFile(const ReplacedFile& file);
  ~LineOutput();  // Finish()
  LineOutput(const LineOutput&) = delete;
  LineOutput& operator=(const LineOutput&) = delete;

  void Write(const std::string& line);
  // Writes out every line given so far and ends the writer thread; later
  // lines are counted as lost. Returns the number of lines lost.
  std::uint64_t Finish();

 private:
  // Opens `path` for writing, naming it `name` in what it tells.
  static std::unique_ptr<LineOutput> Open(const std::string& path, const std::string& name, FileMode mode,
                                          std::chrono::milliseconds gather);
  LineOutput(std::FILE* file, bool owned, std::string name, std::chrono::milliseconds gather);
  // The lines of the threads whose slot falls on it, and where each ends.
  struct alignas(64) Shard {
    std::mutex mutex;                 // guards text and ends
    std::condition_variable drained;  // callers waiting for room
    std::string text;
    std::vector<std::size_t> ends;
  };
  static constexpr std::size_t kShards = 256;

  void Run();
  // Moves every shard's lines to the end of `text` and `ends`.
  void Gather(std::string& text, std::vector<std::size_t>& ends);
  // `ends`: where each line of `text` ends.
  void WriteOut(const std::string& text, const std::vector<std::size_t>& ends);

  std::FILE* const file_;
  const bool owned_;
  const std::string name_;
  const std::chrono::milliseconds gather_;

  std::array<Shard, kShards> shards_;
  std::mutex mutex_;              // wake_'s: no wake-up falls between the writer's look and its wait
  std::condition_variable wake_;  // the writer: lines waiting, or finishing
  // Set by the first line after the writer last gathered, so only that one
  // wakes it.
  std::atomic<bool> has_lines_{false};
  // Set by the line that fills a shard: the writer stops gathering and
  // writes at once, cleared as has_lines_ is.
  std::atomic<bool> shard_full_{false};
  std::atomic<bool> finishing_{false};
  std::atomic<std::uint64_t> lost_lines_{0};
  bool failed_ = false;  // the writer's own
  std::thread writer_;
};

}  // namespace loophost
