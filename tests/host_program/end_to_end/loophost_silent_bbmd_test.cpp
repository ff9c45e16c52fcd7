// loophost run with devices bound by instance through a BBMD that never
// answers: neither a stop nor a reload that removes one of them waits for
// the BBMD, whatever bacnet.timeout_ms is.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "loop_test_setup.h"
#include "loophost_process.h"
#include "notify_socket.h"
#include "scoped_environment.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A UDP socket on 127.0.0.1 that takes what is sent to it and never answers.
class SilentPeer {
 public:
  SilentPeer() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (fd_ >= 0) close(fd_);
      throw std::runtime_error("cannot bind UDP on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentPeer() { close(fd_); }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Whether a Register-Foreign-Device (BVLC function 0x05) came within `limit`.
  bool RegistrationCame(std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd ready{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1) return false;
      std::uint8_t datagram[1500];
      const ssize_t size = recv(fd_, datagram, sizeof datagram, 0);
      if (size >= 2 && datagram[0] == 0x81 && datagram[1] == 0x05) return true;
    }
  }

 private:
  const int fd_;
  std::uint16_t port_ = 0;
};

class LoophostSilentBbmd : public ::testing::Test {
 protected:
  // Devices 4242 on, each bound by instance 9001 on through the silent BBMD.
  Json::Value Config(unsigned devices, int timeout_ms) const {
    Json::Value config = LoopConfig(dir_, 9);
    const Json::Value device = config["devices"][0];
    config["devices"] = Json::Value(Json::arrayValue);
    for (unsigned k = 0; k < devices; ++k) {
      Json::Value entry = device;
      entry["data_id"] = 4242 + k;
      entry["peer_address"] = "device:" + std::to_string(9001 + k);
      config["devices"].append(entry);
    }
    config["bacnet"]["bbmd"] = bbmd_.Address();
    config["bacnet"]["timeout_ms"] = timeout_ms;
    return config;
  }

  // Waits until the first registration waits for the BBMD and each device
  // has begun its first pass, whose first read seeks the device through it.
  bool StartWaiting(const LoophostProcess& process, unsigned devices) const {
    return notify_.ReceiveStartingWith("READY=1", 30s).has_value() && bbmd_.RegistrationCame(30s) &&
           WaitUntil(
               [&] { return Occurrences(process.Stdout(), "zelk_loop_t_b::RefreshStatus\n") >= devices; },
               30s, 5ms);
  }

  ScratchDirectory dir_;
  SilentPeer bbmd_;
  const NotifySocket notify_{dir_.File("notify")};
  const ScopedEnvironment environment_{{"NOTIFY_SOCKET", notify_.Name().c_str()}};
};

TEST_F(LoophostSilentBbmd, ASigtermDuringTheFirstRegistrationEndsTheRunWithinSixSeconds) {
  LoophostProcess process({"run", "--config", WriteConfig(dir_, Config(3, 30000))}, dir_.File("run"));
  ASSERT_TRUE(StartWaiting(process, 3)) << process.Stderr();
  process.Signal(SIGTERM);
  EXPECT_EQ(process.Wait(6s), 128 + SIGTERM) << process.Stderr();
}

TEST_F(LoophostSilentBbmd, AReloadThatRemovesADeviceAndThenASigtermEachEndWithinSixSeconds) {
  LoophostProcess process({"run", "--config", WriteConfig(dir_, Config(3, 20000))}, dir_.File("run"));
  ASSERT_TRUE(StartWaiting(process, 3)) << process.Stderr();
  WriteConfig(dir_, Config(2, 20000));
  process.Signal(SIGHUP);
  EXPECT_TRUE(WaitUntil(
      [&] {
        return process.Stderr().find(
                   "loophost: reloaded: 0 devices kept with their new settings, 2 unchanged, "
                   "0 created, 1 destroyed") != std::string::npos;
      },
      6s, 20ms))
      << process.Stderr();
  process.Signal(SIGTERM);
  EXPECT_EQ(process.Wait(6s), 128 + SIGTERM) << process.Stderr();
}

}  // namespace
