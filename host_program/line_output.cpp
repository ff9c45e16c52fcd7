/*
 * Writes whole lines to standard output, standard error or a file, one thread at a time.
 */
#include "line_output.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace loophost {

std::unique_ptr<LineOutput> LineOutput::ToStdout() {
  return std::unique_ptr<LineOutput>(new LineOutput(stdout, false));
}

std::unique_ptr<LineOutput> LineOutput::ToStderr() {
  return std::unique_ptr<LineOutput>(new LineOutput(stderr, false));
}

std::unique_ptr<LineOutput> LineOutput::ToFile(const std::string& path, FileMode mode) {
  std::FILE* file = std::fopen(path.c_str(), mode == FileMode::kAppend ? "a" : "w");
  if (!file) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  return std::unique_ptr<LineOutput>(new LineOutput(file, true));
}

LineOutput::~LineOutput() {
  // Only a stream that ToFile opened is closed; stdout and stderr stay open for the rest of the
  // process.
  if (owned_) std::fclose(file_);
}

void LineOutput::Write(const std::string& line) {
  // Held through the flush, so another thread's line cannot land between text and newline.
  std::lock_guard<std::mutex> lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

}  // namespace loophost
