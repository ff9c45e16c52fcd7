#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "bacnet/transport/posix_udp_transport.h"
#include "loop_test_setup.h"
#include "loophost_process.h"
#include "notify_socket.h"
#include "simulated_field_device.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The "DEVICE:INODE" of a file made now, which the child's standard error
// then is (LoophostProcess truncates it, keeping the inode).
std::string StreamOfNewFile(const std::string& path) {
  close(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  struct stat status {};
  stat(path.c_str(), &status);
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

// A runner that starts loophost in a mount namespace of its own whose
// journal socket is DIR's "socket" (the test's, or none): no journald of the
// machine's takes what the test looks for. Empty when that cannot be made
// (not root).
std::vector<std::string> WithJournalIn(const std::string& dir) {
  if (geteuid() != 0) return {};
  return {"unshare",
          "-m",
          "sh",
          "-c",
          "mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/journal && mount --bind \"$0\" "
          "/run/systemd/journal && exec \"$@\"",
          dir};
}

// A native journal entry's fields: "NAME=value\n", or for a value with a
// newline "NAME\n", its length as 64-bit little-endian, the value and "\n".
std::map<std::string, std::string> EntryFields(const std::string& datagram) {
  std::map<std::string, std::string> fields;
  std::size_t at = 0;
  while (at < datagram.size()) {
    const std::size_t end = datagram.find('\n', at);
    if (end == std::string::npos) break;
    const std::string line = datagram.substr(at, end - at);
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) {
      fields[line.substr(0, equals)] = line.substr(equals + 1);
      at = end + 1;
      continue;
    }
    std::uint64_t length = 0;
    for (int byte = 7; byte >= 0 && end + 1 + 8 <= datagram.size(); --byte)
      length = length << 8 | static_cast<unsigned char>(datagram[end + 1 + static_cast<std::size_t>(byte)]);
    fields[line] = datagram.substr(end + 9, length);
    at = end + 9 + length + 1;
  }
  return fields;
}

}  // namespace

// loophost as a Type=notify service with a watchdog whose standard error is
// the journal: the states in order, watchdog pings while the device's passes
// run, and each kind of line with its priority. The sockets (notify, journal) are the test's own.
TEST(LoophostServiceManager, TellsItsStatesPingsTheWatchdogAndMarksPriorities) {
  bacnet::SimulatedFieldDevice simulator(FixedInputsSimulator());
  simulator.Start();
  ScratchDirectory dir;
  const NotifySocket socket(dir.File("notify"));
  const std::string config = WriteConfig(dir, LoopConfig(dir, simulator.Port()));
  const std::string stream = StreamOfNewFile(dir.File("run.err"));
  const std::string journal = dir.File("journal");
  mkdir(journal.c_str(), 0755);
  std::vector<std::string> runner = WithJournalIn(journal);
  if (runner.empty()) GTEST_SKIP() << "the journal's socket is replaced in a mount namespace: needs root";
  const NotifySocket entries(journal + "/socket");
  runner.insert(runner.end(), {"env", "NOTIFY_SOCKET=" + socket.Name(), "WATCHDOG_USEC=400000",
                               "JOURNAL_STREAM=" + stream});
  LoophostProcess process({"run", "--config", config, "--reports", "-"}, dir.File("run"), runner);

  const std::optional<std::string> ready = socket.ReceiveStartingWith("READY=1", 20000ms);
  ASSERT_TRUE(ready) << process.Stderr();
  EXPECT_EQ(*ready, "READY=1\nSTATUS=1 devices: 0 delivering, 0 failing, 1 starting; no round yet");
  // The status follows the device's first round, unasked.
  const std::optional<std::string> delivering =
      socket.ReceiveStartingWith("STATUS=1 devices: 1 delivering, 0 failing; last round ", 20000ms);
  EXPECT_TRUE(delivering) << process.Stderr();
  EXPECT_TRUE(socket.ReceiveStartingWith("WATCHDOG=1", 20000ms)) << process.Stderr();

  process.Signal(SIGHUP);
  const std::optional<std::string> reloading =
      socket.ReceiveStartingWith("RELOADING=1\nMONOTONIC_USEC=", 20000ms);
  EXPECT_TRUE(reloading) << process.Stderr();
  const std::optional<std::string> ready_again = socket.ReceiveStartingWith("READY=1", 20000ms);
  ASSERT_TRUE(ready_again) << process.Stderr();
  EXPECT_TRUE(Contains(*ready_again, "STATUS=1 devices: 1 delivering, 0 failing; last round "))
      << *ready_again;

  // A configuration that fails is an error; the run goes on and is ready again.
  WriteWholeFile(config, "{\"plugins\": [");
  process.Signal(SIGHUP);
  EXPECT_TRUE(socket.ReceiveStartingWith("RELOADING=1", 20000ms));
  EXPECT_TRUE(socket.ReceiveStartingWith("READY=1", 20000ms));

  process.Signal(SIGTERM);
  EXPECT_EQ(socket.ReceiveStartingWith("STOPPING=1", 20000ms)
                .value_or("")
                .rfind("STOPPING=1\nSTATUS=stopping: passes ", 0),
            0u);
  EXPECT_EQ(process.Wait(20s), 128 + SIGTERM) << process.Stderr();

  // loophost's own messages went to the journal, each with its priority.
  std::vector<std::string> told;
  while (const std::optional<std::string> entry = entries.Receive(0ms)) {
    std::map<std::string, std::string> fields = EntryFields(*entry);
    told.push_back("<" + fields["PRIORITY"] + ">" + fields["MESSAGE"]);
  }
  const auto told_starting = [&](const std::string& start) {
    for (const std::string& line : told)
      if (line.rfind(start, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(told_starting(
      "<6>loophost: reloaded: 0 devices kept with their new settings, 1 unchanged, 0 created, 0 destroyed"));
  EXPECT_TRUE(told_starting("<3>loophost: reload refused, nothing changed: "));
  EXPECT_TRUE(told_starting("<6>loophost: stopped: passes "));
  const std::string err = process.Stderr();
  EXPECT_TRUE(Contains(err, "<6>log InitSetting 4242 b_mode_:1\n")) << err;
  EXPECT_FALSE(Contains(err, "loophost: ")) << err;
  // Every line standard error carries (the plug-in's) has its priority; the
  // report lines on standard output, which is not the journal, have none.
  for (std::size_t at = 0; at < err.size(); at = err.find('\n', at) + 1) {
    EXPECT_EQ(err[at], '<') << err.substr(at, err.find('\n', at) - at);
  }
  EXPECT_EQ(process.Stdout().rfind("{\"schema_version\":1,\"data_id\":4242,", 0), 0u) << process.Stdout();
  simulator.Stop();
}

// Without the service manager's variables nothing changes: no priorities.
TEST(LoophostServiceManager, OutsideTheJournalLinesHaveNoPriority) {
  bacnet::SimulatedFieldDevice simulator(FixedInputsSimulator());
  simulator.Start();
  ScratchDirectory dir;
  const LoophostResult result =
      RunLoophost({"run", "--config", WriteConfig(dir, LoopConfig(dir, simulator.Port())), "--seconds", "1",
                   "--reports", "-"},
                  dir.File("run"));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(Contains(result.err, "\nlog InitSetting 4242 b_mode_:1\n") ||
              result.err.rfind("log InitSetting 4242 b_mode_:1\n", 0) == 0)
      << result.err;
  EXPECT_FALSE(Contains(result.err, "<6>")) << result.err;
  simulator.Stop();
}

// Under journald loophost sends its messages in the journal's own protocol,
// each with its priority and, where it concerns a device, its data id and
// peer; nothing of its own goes to standard error then. A device that never
// answers is told failing once, and a stop by signal is no failure for it
// (exit 128 + N, its missing round a warning).
TEST(LoophostJournal, MessagesCarryPriorityAndTheDevicesFields) {
  ScratchDirectory dir;
  const std::string journal = dir.File("journal");
  mkdir(journal.c_str(), 0755);
  const std::vector<std::string> namespaced = WithJournalIn(journal);
  if (namespaced.empty()) GTEST_SKIP() << "the journal's socket is replaced in a mount namespace: needs root";
  const NotifySocket entries(journal + "/socket");
  std::string error;
  const std::unique_ptr<bacnet::UdpTransport> silent =
      bacnet::OpenUdpTransport(bacnet::Endpoint{0x7F000001, 0}, error);
  ASSERT_TRUE(silent) << error;
  Json::Value settings = LoopConfig(dir, silent->LocalEndpoint().port);
  settings["bacnet"]["timeout_ms"] = 50;
  settings["bacnet"]["retries"] = 0;
  const std::string peer = settings["devices"][0]["peer_address"].asString();
  std::vector<std::string> runner = namespaced;
  runner.insert(runner.end(), {"env", "JOURNAL_STREAM=" + StreamOfNewFile(dir.File("run.err"))});
  LoophostProcess process({"run", "--config", WriteConfig(dir, settings)}, dir.File("run"), runner);

  std::vector<std::map<std::string, std::string>> told;
  const auto next_entry = [&](const std::string& text) {
    while (const std::optional<std::string> datagram = entries.Receive(20000ms)) {
      told.push_back(EntryFields(*datagram));
      if (Contains(told.back()["MESSAGE"], text)) return told.back();
    }
    return std::map<std::string, std::string>{};
  };
  const std::map<std::string, std::string> failing = next_entry(" is failing: ");
  EXPECT_EQ(failing,
            (std::map<std::string, std::string>{
                {"MESSAGE", "loophost: device 4242 (zelk_loop_t_b) at " + peer + " is failing: timeout"},
                {"PRIORITY", "4"},
                {"SYSLOG_IDENTIFIER", "loophost"},
                {"LOOPHOST_DATA_ID", "4242"},
                {"LOOPHOST_PEER", peer}}))
      << process.Stderr();
  process.Signal(SIGTERM);
  std::map<std::string, std::string> stopped = next_entry("loophost: stopped: ");
  EXPECT_EQ(stopped["PRIORITY"], "6");
  EXPECT_EQ(stopped.count("LOOPHOST_DATA_ID"), 0u);
  std::map<std::string, std::string> no_round = next_entry(" delivered no round; ");
  EXPECT_EQ(no_round["PRIORITY"], "4");
  EXPECT_EQ(no_round["LOOPHOST_DATA_ID"], "4242");
  EXPECT_EQ(process.Wait(20s), 128 + SIGTERM) << process.Stderr();
  // Told once while it failed.
  std::size_t failing_told = 0;
  for (auto& entry : told) failing_told += Contains(entry["MESSAGE"], " is failing: ") ? 1 : 0;
  EXPECT_EQ(failing_told, 1u);
  EXPECT_FALSE(Contains(process.Stderr(), "loophost: ")) << process.Stderr();
}
