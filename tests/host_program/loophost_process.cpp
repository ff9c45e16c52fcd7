#include "loophost_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "child_process.h"
#include "scratch_directory.h"
#include "wait_until.h"

LoophostProcess::LoophostProcess(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& output_prefix, const std::vector<std::string>& runner)
    : stdout_path_(output_prefix + ".out"), stderr_path_(output_prefix + ".err") {
  std::vector<std::string> argv_text = runner;
  argv_text.push_back(program);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  pid_ = SpawnCommand(argv_text, stdout_path_, stderr_path_, O_TRUNC);
  if (pid_ < 0) throw std::runtime_error("cannot start " + program);
}

LoophostProcess::~LoophostProcess() {
  if (pid_ <= 0) return;
  // SIGKILL cannot be caught, so the blocking wait that reaps the child comes to an end.
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

void LoophostProcess::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

int LoophostProcess::Wait(std::chrono::seconds limit) {
  if (pid_ <= 0) return -1;
  int status = 0;
  const bool ended = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit,
                               std::chrono::milliseconds(20));
  if (!ended) return -1;
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

std::string LoophostProcess::Stdout() const { return ReadWholeFile(stdout_path_); }
std::string LoophostProcess::Stderr() const { return ReadWholeFile(stderr_path_); }

LoophostResult RunLoophost(const std::vector<std::string>& args, const std::string& output_prefix,
                           std::chrono::seconds limit, const std::vector<std::string>& runner) {
  LoophostProcess process(args, output_prefix, runner);
  const int code = process.Wait(limit);
  // After a timeout this returns the output so far; the child is killed afterwards, when process
  // is destroyed.
  return {code, process.Stdout(), process.Stderr()};
}
