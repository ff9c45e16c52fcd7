#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// The built loophost (or another program) run as a child process, its
// standard output and error going to files; every wait is bounded.
class LoophostProcess {
 public:
  // `runner`: a command the program is started through (e.g. setpriv), or none.
  LoophostProcess(const std::vector<std::string>& args, const std::string& output_prefix,
                  const std::vector<std::string>& runner = {})
      : LoophostProcess(LOOPHOST_PATH, args, output_prefix, runner) {}
  LoophostProcess(const std::string& program, const std::vector<std::string>& args,
                  const std::string& output_prefix, const std::vector<std::string>& runner = {});
  ~LoophostProcess();  // kills a child still running
  LoophostProcess(const LoophostProcess&) = delete;
  LoophostProcess& operator=(const LoophostProcess&) = delete;

  void Signal(int signal);
  pid_t Pid() const { return pid_; }
  // The exit code, 128 + N for a child killed by signal N, or -1 on timeout.
  int Wait(std::chrono::seconds limit);
  std::string Stdout() const;
  std::string Stderr() const;

 private:
  pid_t pid_ = -1;
  std::string stdout_path_;
  std::string stderr_path_;
};

struct LoophostResult {
  int exit_code;
  std::string out;
  std::string err;
};

// Runs to the end, within `limit`.
LoophostResult RunLoophost(const std::vector<std::string>& args, const std::string& output_prefix,
                           std::chrono::seconds limit = std::chrono::seconds(60),
                           const std::vector<std::string>& runner = {});
