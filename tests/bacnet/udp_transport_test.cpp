// The transport's own promises that the exchange relies on: queued
// datagrams thrown away in batches, as many as there were and no more than
// asked; what was queued by the deadline taken by a reader that comes late;
// a stop ending a receive that blocks.
#include <gtest/gtest.h>
#include <poll.h>

#include <ctime>
#include <future>

#include "bacnet/transport/shared_udp_socket.h"
#include "scripted_peer.h"

namespace bacnet {
namespace {

TEST(UdpTransportDiscard, ThrowsAwayWhatIsQueuedUpToTheLimit) {
  struct Case {
    unsigned queued;
    unsigned limit;
  };
  // Below, at and above one system call's batch of 32.
  for (const Case c : {Case{0, 10}, Case{5, 3}, Case{5, 10}, Case{40, 100}, Case{70, 64}}) {
    ScriptedPeer sender;
    std::string error;
    const std::unique_ptr<UdpTransport> receiver = OpenUdpTransport(Endpoint{0x7F000001, 0}, error);
    ASSERT_TRUE(receiver) << error;
    for (unsigned k = 0; k < c.queued; ++k) sender.Send(receiver->LocalEndpoint(), Bytes(20, 0x81));
    const unsigned expected = std::min(c.queued, c.limit);
    EXPECT_EQ(receiver->DiscardQueued(c.limit), expected) << c.queued << " queued";
    unsigned left = 0;
    while (receiver->ReceiveQueued()) ++left;
    EXPECT_EQ(left, c.queued - expected) << c.queued << " queued";
  }
}

// A reader descheduled past its deadline still gets the reply that was
// queued in time, without waiting; a flood queued meanwhile gives it at most
// kLateReadLimit datagrams before the timeout, and a wait starts the count
// again. Both kinds of socket: one of the transport's own and a shared one.
TEST(UdpTransportDeadline, ALateReaderTakesWhatIsQueuedUpToTheLimit) {
  const SharedUdpSocket shared(Endpoint{0x7F000001, 0});
  std::string error;
  const std::unique_ptr<UdpTransport> own = OpenUdpTransport(Endpoint{0x7F000001, 0}, error);
  ASSERT_TRUE(own) << error;
  const std::unique_ptr<UdpTransport> user = shared.Use(nullptr, error);
  ASSERT_TRUE(user) << error;
  ScriptedPeer sender;
  for (UdpTransport* receiver : {own.get(), user.get()}) {
    SCOPED_TRACE(receiver == own.get() ? "own socket" : "shared socket");
    // The reply, then a flood behind it.
    constexpr unsigned kBeyond = 5;
    sender.Send(receiver->LocalEndpoint(), Bytes{0x81, 0x0A, 0x00, 0x05, 0x01});
    for (unsigned k = 1; k < kLateReadLimit + kBeyond; ++k)
      sender.Send(receiver->LocalEndpoint(), Bytes(20, 0x81));
    ReceiveBuffer buffer;
    const auto past = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
    const std::optional<Arrival> reply = receiver->ReceiveInto(buffer, past);
    ASSERT_TRUE(reply) << "a datagram queued by the deadline was lost";
    EXPECT_EQ(reply->size, 5u);
    EXPECT_EQ(reply->from, sender.Local());
    unsigned taken = 1;
    while (taken <= kLateReadLimit + kBeyond && receiver->ReceiveInto(buffer, past)) ++taken;
    EXPECT_EQ(taken, kLateReadLimit);
    EXPECT_FALSE(receiver->ReceiveInto(buffer, std::chrono::steady_clock::now() - std::chrono::seconds(1)))
        << "another deadline past, without a wait between, takes no more";
    EXPECT_TRUE(receiver->ReceiveInto(buffer, std::chrono::steady_clock::now() + std::chrono::seconds(10)))
        << "the rest stayed queued";
    // After a wait, what is queued is taken again, and then nothing is left.
    unsigned rest = 1;
    while (rest <= kBeyond && receiver->ReceiveInto(buffer, past)) ++rest;
    EXPECT_EQ(rest, kBeyond);
  }
}

TEST(UdpTransportReceive, TakesTheLongestDatagramWholeAndCutsALongerOne) {
  ScriptedPeer sender;
  std::string error;
  const std::unique_ptr<UdpTransport> receiver = OpenUdpTransport(Endpoint{0x7F000001, 0}, error);
  ASSERT_TRUE(receiver) << error;
  for (const std::size_t length : {kLongestDatagram, kLongestDatagram + 200}) {
    sender.Send(receiver->LocalEndpoint(), Bytes(length, 0x81));
    ReceiveBuffer buffer;
    const std::optional<Arrival> arrival =
        receiver->ReceiveInto(buffer, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    ASSERT_TRUE(arrival) << length;
    EXPECT_EQ(arrival->size, std::min(length, kReceiveBufferSize)) << length;
  }
}

// The wake descriptor is made when a wait first asks for it, before or
// after the raise; either way it is readable exactly from the raise on.
TEST(ExchangeStopWake, IsReadableFromTheRaiseOnWhenEverItWasMade) {
  const auto readable = [](int fd) {
    pollfd waiting{fd, POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 1;
  };
  for (const bool made_first : {true, false}) {
    ExchangeStop stop;
    if (made_first) {
      ASSERT_GE(stop.WakeFd(), 0);
      EXPECT_FALSE(readable(stop.WakeFd()));
    }
    stop.Raise();
    ASSERT_GE(stop.WakeFd(), 0) << "made first: " << made_first;
    EXPECT_TRUE(readable(stop.WakeFd())) << "made first: " << made_first;
  }
}

TEST(UdpTransportStop, EndsABlockedReceiveAndEveryLaterOne) {
  const auto stop = std::make_shared<ExchangeStop>();
  std::string error;
  const std::unique_ptr<UdpTransport> receiver = OpenUdpTransport(Endpoint{0x7F000001, 0}, error, stop);
  ASSERT_TRUE(receiver) << error;
  const auto far = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::future<bool> blocked = std::async(std::launch::async, [&] {
    ReceiveBuffer buffer;
    return receiver->ReceiveInto(buffer, far).has_value();
  });
  stop->Raise();
  ASSERT_EQ(blocked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(blocked.get());
  ReceiveBuffer buffer;
  EXPECT_FALSE(receiver->ReceiveInto(buffer, far)) << "a stopped transport waits no more";
}

// A socket several users share (a foreign device's registration and its
// searches): one user's stop ends that user's wait, never the socket.
// A follower is raised with its leader, also when it follows one raised
// already, and is not kept alive by it.
TEST(ExchangeStopLead, RaisesEachLivingFollowerWithTheLeader) {
  const auto leader = std::make_shared<ExchangeStop>();
  const auto before = std::make_shared<ExchangeStop>();
  auto dropped = std::make_shared<ExchangeStop>();
  leader->Lead(before);
  leader->Lead(dropped);
  const std::weak_ptr<ExchangeStop> dropped_weak = dropped;
  dropped.reset();
  EXPECT_TRUE(dropped_weak.expired());
  EXPECT_FALSE(before->Raised());
  leader->Raise();
  EXPECT_TRUE(before->Raised());
  const auto after = std::make_shared<ExchangeStop>();
  leader->Lead(after);
  EXPECT_TRUE(after->Raised());
}

TEST(UdpTransportStop, OfOneUserOfASharedSocketLeavesTheSocketToTheOthers) {
  const SharedUdpSocket shared(Endpoint{0x7F000001, 0});
  const auto stop = std::make_shared<ExchangeStop>();
  std::string error;
  const std::unique_ptr<UdpTransport> stopped = shared.Use(stop, error);
  ASSERT_TRUE(stopped) << error;
  const auto far = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::future<bool> blocked = std::async(std::launch::async, [&] {
    ReceiveBuffer buffer;
    return stopped->ReceiveInto(buffer, far).has_value();
  });
  stop->Raise();
  ASSERT_EQ(blocked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(blocked.get());

  const std::unique_ptr<UdpTransport> other = shared.Use(nullptr, error);
  ASSERT_TRUE(other) << error;
  // A socket shut down answers every receive at once: the wait would spin.
  ReceiveBuffer idle;
  const std::clock_t cpu_before = std::clock();
  EXPECT_FALSE(other->ReceiveInto(idle, std::chrono::steady_clock::now() + std::chrono::milliseconds(300)));
  EXPECT_LT(std::clock() - cpu_before, CLOCKS_PER_SEC / 10) << "the wait spun on a socket shut down";
  const std::unique_ptr<UdpTransport> sender = OpenUdpTransport(Endpoint{0x7F000001, 0}, error);
  ASSERT_TRUE(sender) << error;
  ASSERT_TRUE(sender->SendTo(shared.LocalEndpoint(), Bytes{0x81, 0x0A, 0x00, 0x04}, error)) << error;
  ReceiveBuffer buffer;
  const std::optional<Arrival> arrival =
      other->ReceiveInto(buffer, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(arrival) << "the shared socket was shut down by one user's stop";
  EXPECT_EQ(arrival->size, 4u);
}

}  // namespace
}  // namespace bacnet
