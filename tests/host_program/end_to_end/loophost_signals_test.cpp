// The stop signals and a closed pipe, for every command, end to end.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "loop_test_setup.h"
#include "loopback_listener.h"
#include "loophost_process.h"
#include "simulated_field_device.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

// A TCP server on loopback that accepts connections and never answers: a
// PostgreSQL client waits there for the server's reply.
class SilentServer {
 public:
  ~SilentServer() {
    for (const int client : clients_) close(client);
  }

  std::string Uri() const {
    return "postgresql://loop@127.0.0.1:" + std::to_string(listener_.Port()) + "/history?connect_timeout=120";
  }
  // True once a client connected; it is held, unanswered.
  bool TakeClient(std::chrono::milliseconds limit) {
    pollfd wait{listener_.Fd(), POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(limit.count())) != 1) return false;
    const int client = accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) clients_.push_back(client);
    return client >= 0;
  }

 private:
  const LoopbackListener listener_{4};
  std::vector<int> clients_;
};

// Whether a process runs whose command line holds `arg`.
bool ProcessRunsWith(const std::string& arg) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string cmdline = ReadWholeFile(entry.path().string() + "/cmdline");
    std::size_t at = 0;
    for (std::size_t end; (end = cmdline.find('\0', at)) != std::string::npos; at = end + 1)
      if (cmdline.compare(at, end - at, arg) == 0) return true;
  }
  return false;
}

// Every command but run and demo ends at SIGTERM, wherever it waits: for a
// database server that does not answer, for a plug-in that hangs in its
// loading process. (status waits for nothing: a FIFO is refused at once.)
TEST(LoophostSignals, EveryCommandEndsAtSigtermWhileItWaits) {
  const ScratchDirectory dir;
  SilentServer server;
  // A path of this test's own, to find check's loading process by.
  const std::string hangs =
      dir.File("plugins/") + std::filesystem::path(BAD_PLUGIN_HANGS).filename().string();
  std::filesystem::create_directories(dir.File("plugins"));
  std::filesystem::copy_file(BAD_PLUGIN_HANGS, hangs);
  const auto server_waits = [&](LoophostProcess&) { return server.TakeClient(30s); };
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::function<bool(LoophostProcess&)> waits;
  } cases[] = {
      {"history", {"history", "--db", server.Uri()}, server_waits},
      {"alarms", {"alarms", "--db", server.Uri()}, server_waits},
      {"report", {"report", "--db", server.Uri(), "--html", dir.File("report.html")}, server_waits},
      {"check",
       {"check", "--seconds", "120", hangs},
       [](LoophostProcess& process) {
         return WaitUntil(
             [&] { return process.Stderr().find("get_providers waits for ever") != std::string::npos; }, 30s,
             5ms);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoophostProcess process(c.args, dir.File(c.name));
    ASSERT_TRUE(c.waits(process)) << process.Stderr();
    process.Signal(SIGTERM);
    EXPECT_EQ(process.Wait(6s), 128 + SIGTERM) << process.Stderr();
  }
  // check's loading process went with it.
  EXPECT_TRUE(WaitUntil([&] { return !ProcessRunsWith(hangs); }, 5s, 5ms));
}

// History entries stored; 0 while the database does not exist yet.
std::size_t Entries(const std::string& db) {
  try {
    return loophost::OpenHistoryForReading(db)->History({}).size();
  } catch (const loophost::StoreError&) {
    return 0;
  }
}

// Standard output a pipe whose reader is gone (`loophost run | head -1`
// once head ended): the write fails (EPIPE), is told once and counted, the
// history is still stored and the run ends with exit 1, not by SIGPIPE.
TEST(LoophostSignals, AClosedPipeIsAFailedOutputNotTheEnd) {
  const ScratchDirectory dir;
  bacnet::SimulatedFieldDevice simulator(FixedInputsSimulator());
  simulator.Start();
  const std::vector<std::string> closed_pipe = {
      "perl", "-e",
      "pipe(my $r, my $w) or die; close $r; open(STDOUT, '>&', $w) or die; "
      "$SIG{PIPE} = 'DEFAULT'; exec @ARGV or die"};
  LoophostProcess process({"run", "--config", WriteConfig(dir, LoopConfig(dir, simulator.Port()))},
                          dir.File("run"), closed_pipe);
  const std::string db = dir.File("history.db");
  ASSERT_TRUE(WaitUntil([&] { return Entries(db) >= 1; }, 30s, 20ms)) << process.Stderr();
  process.Signal(SIGTERM);
  ASSERT_EQ(process.Wait(6s), 1) << process.Stderr();
  const std::string err = process.Stderr();
  const std::string told =
      "loophost: cannot write to standard output: Broken pipe; its lines are counted as lost";
  EXPECT_EQ(err.find(told), err.rfind(told)) << err;
  EXPECT_NE(err.find(told), std::string::npos) << err;
  EXPECT_NE(err.find(" output lines could not be written"), std::string::npos) << err;
  EXPECT_NE(err.find("entries stored " + std::to_string(Entries(db))), std::string::npos) << err;
  simulator.Stop();
}

}  // namespace
