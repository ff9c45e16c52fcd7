// Reloads driven step by step through the run's hooks: each wait for the
// stop is one step, each SIGHUP takes the next configuration.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bacnet/codec/apdu.h"
#include "bacnet/codec/message.h"
#include "bacnet/codec/read_property.h"
#include "bacnet/transport/posix_udp_transport.h"
#include "host_program/run/host_run.h"
#include "loop_test_setup.h"
#include "simulated_field_device.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class Reload : public ::testing::Test {
 protected:
  void SetUp() override { simulator_.Start(); }
  void TearDown() override { simulator_.Stop(); }

  // Loop devices by data id, each at its peer port with its b_mode.
  struct Device {
    unsigned data_id;
    std::uint16_t port;
    int mode;
  };
  loophost::HostConfig Config(const std::vector<Device>& devices) const {
    Json::Value config = LoopConfig(dir_, simulator_.Port());
    const Json::Value device = config["devices"][0];
    config["devices"] = Json::Value(Json::arrayValue);
    for (const Device& wanted : devices) {
      Json::Value entry = device;
      entry["data_id"] = wanted.data_id;
      entry["peer_address"] = "127.0.0.1:" + std::to_string(wanted.port);
      entry["settings"]["appSetting"]["b_mode"] = wanted.mode;
      config["devices"].append(entry);
    }
    config["bacnet"]["retries"] = 0;
    if (!status_file_.empty()) config["status_file"] = status_file_;
    return loophost::ParseHostConfig(Json::writeString(Json::StreamWriterBuilder(), config));
  }

  // Runs `first`; each step waits for what it needs and returns true for a
  // SIGHUP that takes the next of `reloads`, false for the stop.
  void Run(const loophost::HostConfig& first, const std::vector<std::function<bool()>>& steps,
           const std::vector<loophost::HostConfig>& reloads) {
    std::size_t step = 0;
    std::size_t reload = 0;
    loophost::HostHooks hooks;
    hooks.on_report = [](const loophost::LoopRecord&, int) {};
    hooks.on_log_line = [&](const std::string& line) {
      std::lock_guard<std::mutex> lock(log_mutex_);
      log_ += line + "\n";
    };
    hooks.wait_for_stop = [&](const loophost::HostCounters&) {
      return step < steps.size() && steps[step++]() ? SIGHUP : 0;
    };
    hooks.reload = [&] { return std::optional<loophost::HostConfig>(reloads.at(reload++)); };
    const loophost::PluginSet plugins(first);
    loophost::RunDevices(first, plugins, hooks, counters_);
  }

  std::string Log() {
    std::lock_guard<std::mutex> lock(log_mutex_);
    return log_;
  }

  ScratchDirectory dir_;
  bacnet::SimulatedFieldDevice simulator_{FixedInputsSimulator()};
  std::string status_file_;
  loophost::HostCounters counters_;
  std::mutex log_mutex_;
  std::string log_;
};

// A removed device and one made anew (its peer changed) are woken in their
// reads of a silent peer: the reload does not wait out the timeout.
// A device's read of a value, not the reading of its inputs' names beside it.
bool ReceivePresentValueRequest(bacnet::UdpTransport& socket, std::chrono::steady_clock::time_point until) {
  while (const std::optional<bacnet::Datagram> datagram = socket.ReceiveUntil(until)) {
    const bacnet::Decoded<bacnet::Message> message = bacnet::DecodeMessage(datagram->bytes.data(), datagram->bytes.size());
    if (!message) continue;
    const bacnet::Decoded<bacnet::Apdu> apdu = bacnet::DecodeApdu(message->npdu.apdu, message->npdu.apdu_size);
    if (!apdu) continue;
    const bacnet::Decoded<bacnet::PropertyReference> reference =
        bacnet::DecodeReadPropertyRequest(apdu->payload, apdu->payload_size);
    if (reference && reference->property == bacnet::kPropertyPresentValue) return true;
  }
  return false;
}

TEST_F(Reload, ARemovedOrReCreatedDeviceIsWokenInItsRead) {
  std::string error;
  const std::unique_ptr<bacnet::UdpTransport> silent =
      bacnet::OpenUdpTransport(bacnet::Endpoint{0x7F000001, 0}, error);
  ASSERT_TRUE(silent) << error;
  const std::uint16_t silent_port = silent->LocalEndpoint().port;
  loophost::HostConfig first = Config({{4242, silent_port, 1}, {4243, silent_port, 1}});
  // Long enough that a reload waiting it out stands out from one that does not.
  first.bacnet.timeout = 5s;
  loophost::HostConfig next = Config({{4243, simulator_.Port(), 1}});
  next.bacnet.timeout = first.bacnet.timeout;
  bool both_asked = false;
  Run(first,
      {[&] {
         // Both devices wait in a read once both requests came.
         both_asked = ReceivePresentValueRequest(*silent, std::chrono::steady_clock::now() + 10s) &&
                      ReceivePresentValueRequest(*silent, std::chrono::steady_clock::now() + 10s);
         return true;
       },
       [&] {
         WaitUntil([&] { return counters_.rounds >= 1; }, 10s, 5ms);
         return false;
       }},
      {next});
  ASSERT_TRUE(both_asked);
  const std::string silent_peer = " 127.0.0.1:" + std::to_string(silent_port) + ": ";
  const std::string log = Log();
  EXPECT_EQ(Occurrences(log, "bacnet device 4242" + silent_peer + "stopped"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "bacnet device 4243" + silent_peer + "stopped"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "timeout"), 0u) << log;
  // The one made anew runs against its new peer.
  EXPECT_GE(counters_.rounds, 1u);
}

// A reload that leaves a device's settings as they were does not set it up
// again (InitSetting would clear its alarm state); a change does.
TEST_F(Reload, OnlyChangedSettingsAreSetAgain) {
  const loophost::HostConfig first = Config({{4242, simulator_.Port(), 1}});
  const auto reload_now = [] { return true; };
  Run(first,
      {[&] {
         WaitUntil([&] { return counters_.rounds >= 1; }, 10s, 5ms);
         return true;
       },
       reload_now, reload_now, [] { return false; }},
      {first, Config({{4242, simulator_.Port(), 2}}), Config({{4242, simulator_.Port(), 2}})});
  const std::string log = Log();
  EXPECT_EQ(Occurrences(log, "InitSetting 4242 b_mode_:1\n"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "InitSetting 4242 b_mode_:2\n"), 1u) << log;
}

// The status file holds the devices that are: a removed one leaves it.
TEST_F(Reload, ARemovedDeviceLeavesTheStatusFile) {
  status_file_ = dir_.File("loophost.prom");
  Run(Config({{4242, simulator_.Port(), 1}, {4243, simulator_.Port(), 1}}),
      {[&] {
         WaitUntil([&] { return counters_.rounds >= 2; }, 10s, 5ms);
         return true;
       },
       [] { return false; }},
      {Config({{4243, simulator_.Port(), 1}})});
  const std::string status = ReadWholeFile(status_file_);
  EXPECT_EQ(status.find("data_id=\"4242\""), std::string::npos) << status;
  EXPECT_NE(status.find("loophost_device_rounds_total{data_id=\"4243\",model=\"zelk_loop_t_b\"}"),
            std::string::npos)
      << status;
}

}  // namespace
