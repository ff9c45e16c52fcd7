#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// check --config: exit 0 or 2, every problem on standard error, and
// nothing started: the history database is not made.
TEST(LoophostCheck, AConfigurationIsCheckedWithoutStartingAnything) {
  const ScratchDirectory dir;
  const std::string db = dir.File("history.db");
  const std::string good =
      R"({"plugins": [")" + std::string(ZELK_PLUGIN_PATH) + R"("], "history_db": ")" + db +
      R"(", "devices": [{"model": "zelk_loop_t_b", "data_id": 1, "peer_address": "127.0.0.1:9"}])";
  struct Case {
    const char* name;
    std::string text;  // the file; empty: none there
    int exit_code;
    std::vector<std::string> told;
  };
  const Case cases[] = {
      {"good", good + "}", 0, {"loophost: check passed: "}},
      {"two problems",
       good + R"(, "colour": 1, "bacnet": {"bbmd": "device:5"}})",
       2,
       {"configuration key \"colour\": unknown key",
        "configuration key \"bacnet.bbmd\": must be a \"host:port\"",
        "loophost: check FAILED: 2 problem(s) in "}},
      {"a plug-in that is no ELF file",
       R"({"plugins": [")" + dir.File("check.err") + R"("], "history_db": ")" + db +
           R"(", "devices": [{"model": "m", "data_id": 1, "peer_address": "p"}]})",
       2,
       {"configuration key \"plugins[0]\": ", "check FAILED: 1 problem(s)"}},
      {"not JSON", "{", 2, {"configuration is not valid JSON"}},
      {"no file", "", 2, {"cannot read configuration file "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("loop.json");
    std::remove(path.c_str());
    if (!c.text.empty()) WriteWholeFile(path, c.text);
    const LoophostResult check = RunLoophost({"check", "--config", path}, dir.File("check"));
    EXPECT_EQ(check.exit_code, c.exit_code) << check.err;
    for (const std::string& told : c.told) EXPECT_NE(check.err.find(told), std::string::npos) << check.err;
    EXPECT_EQ(check.out, "") << "the unit's standard output is the plug-in's log";
    EXPECT_NE(access(db.c_str(), F_OK), 0) << "the check made the history database";
  }
  const LoophostResult json =
      RunLoophost({"check", "--config", dir.File("loop.json"), "--json"}, dir.File("json"));
  EXPECT_EQ(json.exit_code, 2);
  EXPECT_NE(json.out.find(R"("ok":false)"), std::string::npos) << json.out;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check", "--config", dir.File("loop.json"), "a.so"},
        std::vector<std::string>{"check", "--config", dir.File("loop.json"), "--seconds", "3"}}) {
    const LoophostResult usage = RunLoophost(args, dir.File("usage"));
    EXPECT_EQ(usage.exit_code, 2) << usage.err;
    EXPECT_NE(usage.err.find("--help tells its options"), std::string::npos) << usage.err;
  }
}

}  // namespace
