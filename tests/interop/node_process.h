#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// A node script run as a child with piped standard input and output; closing
// its input asks it to end, and it is killed and reaped on destruction.
class NodeProcess {
 public:
  NodeProcess(const std::string& node, const std::vector<std::string>& arguments);
  ~NodeProcess();
  NodeProcess(const NodeProcess&) = delete;
  NodeProcess& operator=(const NodeProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  const std::string& StartError() const { return start_error_; }
  // The next line of its output, or nothing at end of output or timeout.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);

 private:
  int pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
  std::string start_error_;
};
