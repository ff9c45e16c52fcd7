// loophost's stop against a silent peer, and its status file, end to end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bacnet/transport/posix_udp_transport.h"
#include "loop_test_setup.h"
#include "loophost_process.h"
#include "simulated_field_device.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

// The value of a sample line "name{labels} value" (labels as written), or -1.
double SampleValue(const std::string& status, const std::string& name_and_labels) {
  // The space after the name keeps a sample from matching one whose name only starts the same. No
  // counter is negative, so -1 tells a missing sample from one that is zero.
  for (const std::string& line : SplitLines(status))
    if (line.rfind(name_and_labels + " ", 0) == 0) return std::stod(line.substr(name_and_labels.size() + 1));
  return -1;
}

// Polls the status file until `done` holds for it; false when it did not in time.
bool WaitForStatus(const std::string& path, const std::function<bool(const std::string&)>& done,
                   std::chrono::seconds limit) {
  // The file is read afresh on each poll, every 50 ms, so `done` sees what the running process has
  // written by then.
  return WaitUntil([&] { return done(ReadWholeFile(path)); }, limit, 50ms);
}

// "passes N, rounds N, failed reads N" as the stop line gives it.
std::string SummaryOf(const std::string& stderr_text) {
  // Searched for, not matched against the whole text, because standard error holds more than this.
  // An empty result means no such line was printed.
  std::smatch found;
  const std::regex summary("passes \\d+, rounds \\d+, failed reads \\d+");
  return std::regex_search(stderr_text, found, summary) ? found.str() : "";
}

TEST(LoophostStop, SigtermEndsARunAtOnceWhileAReadWaitsForASilentPeer) {
  const ScratchDirectory dir;
  std::string error;
  const std::unique_ptr<bacnet::UdpTransport> silent =
      bacnet::OpenUdpTransport(bacnet::Endpoint{0x7F000001, 0}, error);
  ASSERT_TRUE(silent) << error;
  Json::Value config = LoopConfig(dir, silent->LocalEndpoint().port);
  config["bacnet"]["timeout_ms"] = 600000;
  config["bacnet"]["retries"] = 10;
  LoophostProcess process({"run", "--config", WriteConfig(dir, config)}, dir.File("run"));
  ASSERT_TRUE(silent->ReceiveUntil(std::chrono::steady_clock::now() + 30s))
      << "no request came: " << process.Stderr();
  const auto signalled = std::chrono::steady_clock::now();
  process.Signal(SIGTERM);
  EXPECT_EQ(process.Wait(60s), 128 + SIGTERM) << process.Stderr();
  const auto took = std::chrono::steady_clock::now() - signalled;
  // A read waiting out its timeout would take 600 s, times 11 sends.
  EXPECT_LT(took, 5s) << "exited after "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_NE(process.Stdout().find(
                "bacnet device 4242 127.0.0.1:" + std::to_string(silent->LocalEndpoint().port) + ": stopped"),
            std::string::npos)
      << process.Stdout();
}

TEST(LoophostStatus, StatusFileCountsARetriedReadAndEndsMatchingTheSummary) {
  const ScratchDirectory dir;
  bacnet::SimulatedFieldDevice simulator(FixedInputsSimulator());
  simulator.Start();
  simulator.InjectFault(bacnet::SimulatedFieldDevice::Fault::kDrop);  // the first reply is lost
  Json::Value config = LoopConfig(dir, simulator.Port());
  const std::string status = dir.File("loophost.prom");
  config["status_file"] = status;
  config["bacnet"]["retries"] = 1;
  LoophostProcess process({"run", "--config", WriteConfig(dir, config), "--seconds", "6"}, dir.File("run"));
  const std::string device = "{data_id=\"4242\",model=\"zelk_loop_t_b\"}";
  // Seen while the run goes on: the lost reply cost a retry, not the pass.
  EXPECT_TRUE(WaitForStatus(
      status,
      [&](const std::string& text) {
        return SampleValue(text, "loophost_device_rounds_total" + device) >= 1;
      },
      30s))
      << ReadWholeFile(status);
  ASSERT_EQ(process.Wait(60s), 0) << process.Stderr();

  const std::string text = ReadWholeFile(status);
  EXPECT_EQ(SampleValue(text, "loophost_device_retries_total" + device), 1) << text;
  EXPECT_EQ(SampleValue(text,
                        "loophost_device_failed_reads_total{data_id=\"4242\",model=\"zelk_loop_t_b\","
                        "cause=\"timeout\"}"),
            0)
      << text;
  EXPECT_EQ(SampleValue(text, "loophost_device_consecutive_failed_passes" + device), 0) << text;
  EXPECT_GT(SampleValue(text, "loophost_device_last_good_round_timestamp_seconds" + device), 1.6e9);
  EXPECT_EQ(SampleValue(text, "loophost_device_last_round_timestamp_seconds{data_id=\"4242\"}"),
            SampleValue(text, "loophost_device_last_good_round_timestamp_seconds" + device));
  // Each input's last value, whatever its name and unit.
  for (unsigned k = 0; k < kInputValues.size(); ++k) {
    const std::string input = "loophost_input_value{data_id=\"4242\",input=\"" +
                              std::to_string(loop_layout::InputInstance(k)) + "\",";
    std::vector<std::string> lines;
    for (const std::string& line : SplitLines(text))
      if (line.rfind(input, 0) == 0) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u) << input << "\n" << text;
    EXPECT_EQ(std::stod(lines[0].substr(lines[0].rfind(' ') + 1)), kInputValues[k]) << lines[0];
  }
  EXPECT_GE(SampleValue(text, "loophost_device_pass_duration_seconds_count" + device), 1);

  const std::string summary = SummaryOf(process.Stderr());
  ASSERT_FALSE(summary.empty()) << process.Stderr();
  const std::string totals = "passes " + std::to_string(int(SampleValue(text, "loophost_passes_total"))) +
                             ", rounds " + std::to_string(int(SampleValue(text, "loophost_rounds_total"))) +
                             ", failed reads " +
                             std::to_string(int(SampleValue(text, "loophost_failed_reads_total")));
  EXPECT_EQ(totals, summary);
  EXPECT_EQ(SampleValue(text, "loophost_device_rounds_total" + device),
            SampleValue(text, "loophost_rounds_total"));

  const LoophostResult table = RunLoophost({"status", "--file", status}, dir.File("status"));
  ASSERT_EQ(table.exit_code, 0) << table.err;
  const std::vector<std::string> lines = SplitLines(table.out);
  ASSERT_EQ(lines.size(), 4u) << table.out;
  EXPECT_EQ(lines[0], summary);
  EXPECT_EQ(lines[1].rfind("data_id  model", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("4242     zelk_loop_t_b", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "(1 devices)");
}

// status reads only a regular file, and never waits to: a FIFO nobody
// writes (where opening it would wait), one whose writer holds it open and
// sends nothing (where reading would), a device that never ends and a
// directory are each refused at once with exit 1.
TEST(LoophostStatus, RefusesAtOnceWhatIsNotARegularFile) {
  const ScratchDirectory dir;
  const std::string fifo = dir.File("status.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string held_fifo = dir.File("held.fifo");
  ASSERT_EQ(mkfifo(held_fifo.c_str(), 0600), 0);
  // Read and write, so that opening does not wait for a reader.
  const int writer = open(held_fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {fifo, "not a regular file"},
      {held_fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {dir.File(""), "not a regular file"},
      {dir.File("missing.prom"), "cannot open: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const LoophostResult result = RunLoophost({"status", "--file", c.path}, dir.File("status"), 10s);
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(result.err, "loophost: cannot read status file " + c.path + ": " + c.reason + "\n");
    EXPECT_EQ(result.out, "");
  }
  close(writer);
}

// What a run could not do is told at the end: a device that never
// delivered a round (its peer silent), a status file that could never be
// written (its directory missing). A run of --seconds ends with exit 1 for
// it; a stop by signal, which the service manager asks for, with the
// signal's code, the same text told as a warning.
TEST(LoophostVerdict, ADeviceWithoutARoundOrAStatusFileNeverWrittenFailsATimedRunOnly) {
  const ScratchDirectory dir;
  std::string error;
  const std::unique_ptr<bacnet::UdpTransport> silent =
      bacnet::OpenUdpTransport(bacnet::Endpoint{0x7F000001, 0}, error);
  ASSERT_TRUE(silent) << error;
  bacnet::SimulatedFieldDevice simulator(FixedInputsSimulator());
  simulator.Start();
  const struct {
    const char* name;
    std::uint16_t port;
    std::string status_file;
    std::string told;
  } cases[] = {
      {"silent peer", silent->LocalEndpoint().port, "",
       "loophost: device 4242 (zelk_loop_t_b) delivered no round; its last failed read: timeout\n"},
      {"status file in no directory", simulator.Port(), dir.File("missing/loophost.prom"),
       "loophost: the status file " + dir.File("missing/loophost.prom") + " was never written\n"},
  };
  for (const auto& c : cases) {
    for (const bool by_signal : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (by_signal ? ", stopped by SIGTERM" : ", --seconds 2"));
      Json::Value config = LoopConfig(dir, c.port);
      config["bacnet"]["timeout_ms"] = 50;
      config["bacnet"]["retries"] = 0;
      if (!c.status_file.empty()) config["status_file"] = c.status_file;
      std::vector<std::string> args = {"run", "--config", WriteConfig(dir, config)};
      if (!by_signal) args.insert(args.end(), {"--seconds", "2"});
      LoophostProcess process(args, dir.File(std::string(c.name) + (by_signal ? "-signal" : "-seconds")));
      if (by_signal) {
        // A pass ended: by the read that failed, or by its round.
        ASSERT_TRUE(WaitUntil(
            [&] {
              return process.Stdout().find(": timeout after 50 ms") != std::string::npos ||
                     process.Stdout().find("report {") != std::string::npos;
            },
            30s, 20ms))
            << process.Stdout();
        process.Signal(SIGTERM);
      }
      EXPECT_EQ(process.Wait(20s), by_signal ? 128 + SIGTERM : 1) << process.Stderr();
      EXPECT_NE(process.Stderr().find(c.told), std::string::npos) << process.Stderr();
    }
  }
  // Where both went well, the stop signal's code.
  Json::Value config = LoopConfig(dir, simulator.Port());
  config["status_file"] = dir.File("loophost.prom");
  LoophostProcess process({"run", "--config", WriteConfig(dir, config)}, dir.File("good"));
  ASSERT_TRUE(WaitUntil([&] { return process.Stdout().find("report {") != std::string::npos; }, 30s, 20ms))
      << process.Stdout();
  process.Signal(SIGTERM);
  EXPECT_EQ(process.Wait(20s), 128 + SIGTERM) << process.Stderr();
  EXPECT_EQ(process.Stderr().find("delivered no round"), std::string::npos) << process.Stderr();
  simulator.Stop();
}

}  // namespace
