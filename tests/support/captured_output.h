#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "host_program/output/stdout_line_capture.h"

// Keeps the lines written to std::cout while alive, as the host program
// takes them; safe when device threads write meanwhile.
class CapturedOutput {
 public:
  CapturedOutput() = default;
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // The complete lines so far, each with its newline.
  std::string Text() const {
    std::string text;
    for (const std::string& line : Lines()) text += line + '\n';
    return text;
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }

  // Declared before the capture, which hands its last line over as it goes.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  const loophost::StdoutLineCapture capture_{[this](const std::string& line) { Add(line); }};
};
