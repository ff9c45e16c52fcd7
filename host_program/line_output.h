#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace loophost {

// Whole lines to standard output or a file, from any thread; each line is
// flushed as it is written, so a killed program keeps every line it wrote.
class LineOutput {
 public:
  static std::unique_ptr<LineOutput> ToStdout();
  static std::unique_ptr<LineOutput> ToStderr();
  enum class FileMode { kAppend, kReplace };
  // Throws std::runtime_error naming the file when it cannot be opened.
  static std::unique_ptr<LineOutput> ToFile(const std::string& path, FileMode mode);
  ~LineOutput();
  LineOutput(const LineOutput&) = delete;
  LineOutput& operator=(const LineOutput&) = delete;

  void Write(const std::string& line);

 private:
  LineOutput(std::FILE* file, bool owned) : file_(file), owned_(owned) {}

  std::mutex mutex_;
  std::FILE* file_;
  bool owned_;
};

}  // namespace loophost
