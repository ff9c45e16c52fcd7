#include "host_program/plugins/findings_in_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace loophost {
namespace {

// One finding a line: "1<TAB>check<TAB>detail".
std::string Encode(const Findings& findings) {
  std::string text;
  for (const Finding& finding : findings) {
    std::string detail = finding.detail;
    // Tabs and newlines separate fields and findings, so within a detail they become spaces.
    for (char& c : detail)
      if (c == '\n' || c == '\t') c = ' ';
    text += (finding.ok ? "1\t" : "0\t") + finding.check + "\t" + detail + "\n";
  }
  return text;
}

Findings Decode(const std::string& text) {
  Findings findings;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a cut last line: the child died writing it
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // The search starts past the flag and its tab: in "1<TAB>elf<TAB>ELF64" it finds index 5, so
    // the check is the three characters from index 2 and the detail starts at 6.
    const std::size_t tab = line.find('\t', 2);
    if (line.size() < 2 || tab == std::string::npos) continue;
    findings.push_back({line.substr(2, tab - 2), line[0] == '1', line.substr(tab + 1)});
  }
  return findings;
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // A pipe may take only part of the text, so the loop goes on from what was written.
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

// SIGINT and SIGTERM, readable while the parent waits; they stay blocked
// for the calling thread meanwhile, whatever its mask was.
class StopSignalFd {
 public:
  StopSignalFd() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, &before_);
    fd_ = signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  ~StopSignalFd() {
    if (fd_ >= 0) close(fd_);
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  StopSignalFd(const StopSignalFd&) = delete;
  StopSignalFd& operator=(const StopSignalFd&) = delete;
  int Fd() const { return fd_; }
  // The signal that came, or 0.
  int Taken() const {
    signalfd_siginfo info{};
    return read(fd_, &info, sizeof info) == sizeof info ? static_cast<int>(info.ssi_signo) : 0;
  }

 private:
  sigset_t set_;
  sigset_t before_;
  int fd_ = -1;
};

}  // namespace

Findings FindingsInChild(const std::function<Findings()>& work, std::chrono::seconds limit,
                         const std::string& check) {
  int fds[2];
  if (pipe(fds) != 0) return {{check, false, std::string("cannot make a pipe: ") + std::strerror(errno)}};
  // Watched from before the fork, so that no stop signal falls between.
  const StopSignalFd stop;
  std::fflush(nullptr);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return {{check, false, std::string("cannot fork: ") + std::strerror(errno)}};
  }
  if (child == 0) {
    // A check ended by a signal takes its loading process with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    close(fds[0]);
    Findings findings;
    try {
      findings = work();
    } catch (const std::exception& error) {
      findings.push_back({check, false, error.what()});
    }
    WriteAll(fds[1], Encode(findings));
    std::fflush(nullptr);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  bool timed_out = false;
  int stopped_by = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd wait[2] = {{fds[0], POLLIN, 0}, {stop.Fd(), POLLIN, 0}};
    const int ready = poll(wait, stop.Fd() >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    if (wait[1].revents != 0 && (stopped_by = stop.Taken()) != 0) break;
    if (wait[0].revents == 0) continue;
    char buffer[4096];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  if (timed_out || stopped_by) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (stopped_by) throw StoppedBySignal(stopped_by);
  Findings findings = Decode(text);
  if (timed_out)
    findings.push_back({check, false, "did not finish within " + std::to_string(limit.count()) + " s"});
  else if (WIFSIGNALED(status))
    findings.push_back({check, false,
                        std::string("the loading process died of signal ") +
                            std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")"});
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    findings.push_back(
        {check, false, "the loading process exited with " + std::to_string(WEXITSTATUS(status))});
  return findings;
}

}  // namespace loophost
