#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "loophost_process.h"
#include "peak_memory.h"
#include "scratch_directory.h"

namespace {

// All `loophost args` writes to a terminal, within 30 s.
std::string OnATerminal(const std::vector<std::string>& args) {
  std::vector<std::string> argv_text = {LOOPHOST_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  EXPECT_GT(pid, 0);
  if (pid < 0) return "";
  std::string shown;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char chunk[4096];
    const ssize_t got = read(terminal, chunk, sizeof chunk);
    if (got <= 0) break;  // EIO once the child has closed its side
    shown.append(chunk, static_cast<std::size_t>(got));
  }
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == 0) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  return shown;
}

// A device whose names carry a terminal's title change and a formula:
// CSV to a terminal shows the one as codes, and every CSV guards the other.
TEST(CsvExport, ToATerminalShowsControlCharactersAsCodesAndToAFileKeepsThem) {
  const ScratchDirectory dir;
  const std::string db = dir.File("history.db");
  WriteSeed(db, 1766300400);
  {
    const auto store = loophost::OpenHistoryForWriting(db, "desk");
    store->Begin(1000);
    loophost::PointEntry point;
    point.data_id = 1001;
    point.input = loophost::InputInstance(0);
    point.name = "\x1B]0;owned\x07Supply";
    point.unit = "=cmd|'/C calc'!A0";
    point.read_seconds = 1766300400;
    store->PutPoint(point);
    store->Commit();
  }
  const std::vector<std::string> args = {"history", "--db", db, "--names", "--csv", "-"};
  const std::string terminal = OnATerminal(args);
  EXPECT_NE(terminal.find(",\\x1B]0;owned\\x07Supply,\"'=cmd|'/C calc'!A0\","), std::string::npos)
      << terminal;
  EXPECT_EQ(terminal.find('\x1B'), std::string::npos);
  EXPECT_EQ(terminal.find('\x07'), std::string::npos);

  const LoophostResult piped = RunLoophost(args, dir.File("piped"));
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_NE(piped.out.find(",\x1B]0;owned\x07Supply,\"'=cmd|'/C calc'!A0\","), std::string::npos)
      << piped.out;
}

}  // namespace
