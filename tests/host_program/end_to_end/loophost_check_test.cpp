#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "loophost_process.h"
#include "scratch_directory.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

// The pids of a process's children, as /proc lists them.
std::string ChildrenOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A stop signal while a plug-in's trial hangs in its child ends the check
// at once: the child is ended too, and the check ends with the signal's code.
TEST(LoophostCheck, AStopSignalDuringATrialEndsTheChildAndTheCheck) {
  const ScratchDirectory dir;
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    LoophostProcess check({"check", BAD_PLUGIN_HANGS}, dir.File("check"));
    ASSERT_TRUE(WaitUntil(
        [&] { return check.Stderr().find("get_providers waits for ever") != std::string::npos; }, 30s))
        << check.Stderr();
    const std::string children = ChildrenOf(check.Pid());
    ASSERT_FALSE(children.empty());
    const pid_t child = std::stoi(children);
    const auto sent = std::chrono::steady_clock::now();
    check.Signal(signal);
    EXPECT_EQ(check.Wait(6s), 128 + signal) << check.Stderr();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 6s);
    EXPECT_NE(check.Stderr().find("loophost: stopped by signal " + std::to_string(signal) + " ("),
              std::string::npos)
        << check.Stderr();
    EXPECT_NE(kill(child, 0), 0) << "the trial's child outlived the check";
  }
}

}  // namespace
