#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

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

}  // namespace

// loophost as a Type=notify service with a watchdog whose standard error is
// the journal: the states in order, watchdog pings while the device's passes
// run, and each kind of line with its priority. The socket is the test's own.
TEST(LoophostServiceManager, TellsItsStatesPingsTheWatchdogAndMarksPriorities) {
  bacnet::SimulatedFieldDevice simulator(FixedInputsSimulator());
  simulator.Start();
  ScratchDirectory dir;
  const NotifySocket socket(dir.File("notify"));
  const std::string config = WriteConfig(dir, LoopConfig(dir, simulator.Port()));
  const std::string stream = StreamOfNewFile(dir.File("run.err"));
  LoophostProcess process(
      {"run", "--config", config, "--reports", "-"}, dir.File("run"),
      {"env", "NOTIFY_SOCKET=" + socket.Name(), "WATCHDOG_USEC=400000", "JOURNAL_STREAM=" + stream});

  const std::optional<std::string> ready = socket.ReceiveStartingWith("READY=1", 20000ms);
  ASSERT_TRUE(ready) << process.Stderr();
  EXPECT_EQ(*ready, "READY=1\nSTATUS=running 1 devices; passes 0, rounds 0, failed reads 0");
  EXPECT_TRUE(socket.ReceiveStartingWith("WATCHDOG=1", 20000ms)) << process.Stderr();

  process.Signal(SIGHUP);
  const std::optional<std::string> reloading =
      socket.ReceiveStartingWith("RELOADING=1\nMONOTONIC_USEC=", 20000ms);
  EXPECT_TRUE(reloading) << process.Stderr();
  const std::optional<std::string> ready_again = socket.ReceiveStartingWith("READY=1", 20000ms);
  ASSERT_TRUE(ready_again) << process.Stderr();
  EXPECT_TRUE(Contains(*ready_again, "STATUS=running 1 devices; passes ")) << *ready_again;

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

  const std::string err = process.Stderr();
  EXPECT_TRUE(Contains(err, "<6>log InitSetting 4242 b_mode_:1\n")) << err;
  EXPECT_TRUE(Contains(err,
                       "\n<6>loophost: reloaded: 0 devices kept with their new settings, 1 unchanged, 0 "
                       "created, 0 destroyed\n"))
      << err;
  EXPECT_TRUE(Contains(err, "\n<3>loophost: reload refused, nothing changed: ")) << err;
  EXPECT_TRUE(Contains(err, "\n<6>loophost: stopped: passes ")) << err;
  // Every line standard error carries has its priority; the report lines on
  // standard output, which is not the journal, have none.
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
