// The BACnet client's request engine under Who-Is and a foreign device's
// registration, against scripted peers on loopback that stay silent.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "bacnet/client/discovery.h"
#include "bacnet/client/foreign_device.h"
#include "bacnet/client/socket_turn.h"
#include "bacnet/transport/posix_udp_transport.h"
#include "scripted_peer.h"

namespace bacnet {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kLoopback = 0x7F000001u;

// Datagrams that came to the peer until it has been quiet for a while.
unsigned Received(ScriptedPeer& peer) {
  unsigned count = 0;
  while (count < 100 && peer.Next(200ms)) ++count;
  return count;
}

TEST(RequestEngine, EachSendOfAWhoIsGoesToEveryTargetUntilTheLastRetry) {
  ScriptedPeer first;
  ScriptedPeer second;
  std::string error;
  const std::unique_ptr<UdpTransport> socket = OpenUdpTransport(Endpoint{kLoopback, 0}, error);
  ASSERT_TRUE(socket) << error;
  const RequestTiming timing{50ms, 2};
  const Discovery found = Discover(*socket,
                                   {WhoIsTarget{first.Local(), WhoIsSending::kUnicast},
                                    WhoIsTarget{second.Local(), WhoIsSending::kUnicast}},
                                   WhoIsRange{7, 7}, timing, timing.Deadline(), 1);
  EXPECT_TRUE(found.devices.empty());
  EXPECT_EQ(Received(first), 3u);
  EXPECT_EQ(Received(second), 3u);
}

TEST(RequestEngine, ARaisedStopSendsNothing) {
  ScriptedPeer peer;
  std::string error;
  const auto stop = std::make_shared<ExchangeStop>();
  stop->Raise();
  const std::unique_ptr<UdpTransport> socket = OpenUdpTransport(Endpoint{kLoopback, 0}, error, stop);
  ASSERT_TRUE(socket) << error;
  const RequestTiming timing{50ms, 2};
  EXPECT_TRUE(Discover(*socket, {WhoIsTarget{peer.Local(), WhoIsSending::kUnicast}}, std::nullopt, timing,
                       timing.Deadline(), 1, stop)
                  .devices.empty());
  EXPECT_EQ(Received(peer), 0u);
}

TEST(SocketTurn, AWaitForATurnHeldElsewhereEndsAtItsStopOrDeadlineAndTheReleasedTurnIsTaken) {
  const SocketTurn turn(true);
  EXPECT_FALSE(turn.Take(nullptr, std::chrono::steady_clock::now() + 50ms)) << "the deadline";
  const auto stop = std::make_shared<ExchangeStop>();
  std::future<bool> waiting = std::async(
      std::launch::async, [&] { return turn.Take(stop.get(), std::chrono::steady_clock::now() + 60s); });
  stop->Raise();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready) << "the stop";
  EXPECT_FALSE(waiting.get());
  turn.Release();
  EXPECT_TRUE(turn.Take(nullptr, std::chrono::steady_clock::now() + 10s));
  EXPECT_FALSE(turn.Take(nullptr, std::chrono::steady_clock::now())) << "one turn only";
  turn.Release();
}

// A BBMD that never answers a registration that waits a minute: a search
// waiting for that registration ends at its own stop, and the foreign
// device ends at once, its registration untold.
TEST(ForeignDevice, NeitherASearchNorTheEndWaitsForASilentBbmd) {
  ScriptedPeer bbmd;
  unsigned told = 0;
  auto device = std::make_unique<ForeignDevice>(Endpoint{kLoopback, 0}, bbmd.Local(), 60, 60s,
                                                [&told](const Registration&) { ++told; });
  const std::optional<Datagram> registration = bbmd.Next(10s);
  ASSERT_TRUE(registration);
  ASSERT_GE(registration->bytes.size(), 2u);
  EXPECT_EQ(registration->bytes[1], 0x05) << "Register-Foreign-Device";
  const auto stop = std::make_shared<ExchangeStop>();
  std::future<std::optional<Endpoint>> search = std::async(std::launch::async, [&] {
    return device->Find(9001, RequestTiming{60s, 0}, stop);
  });
  stop->Raise();
  ASSERT_EQ(search.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(search.get(), std::nullopt);
  std::future<void> ended = std::async(std::launch::async, [&] { device.reset(); });
  ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(told, 0u);
  EXPECT_EQ(Received(bbmd), 0u) << "no Who-Is before the registration ended";
}

}  // namespace
}  // namespace bacnet
