// The exchange against a hostile or broken network: floods, bad datagrams
// from the peer's own address, a host stopping while a read waits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "bacnet/codec/error_service.h"
#include "exchange_test_support.h"
#include "scripted_peer.h"
#include "scripted_replies.h"

namespace bacnet {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

// Far above any scheduling delay, far below what a stretched wait took.
constexpr std::chrono::milliseconds kSlack(700);

// A complete BVLC frame of six bytes: type 0x81, function 0, a length of 0x0006 that matches its
// size, and a two-byte result. It carries no ack, so a waiting read can take no value from it.
Bytes BvlcResult() { return Bytes{0x81, 0x00, 0x00, 0x06, 0x00, 0x00}; }

// Sends `datagram` to `to` until told to stop (at most 10 s).
class Flood {
 public:
  // Sending starts inside the constructor. The thread keeps `from` by reference, so that peer must
  // outlive the Flood, while the target endpoint and the datagram are copied into it.
  Flood(ScriptedPeer& from, const Endpoint& to, Bytes datagram)
      : thread_([this, &from, to, datagram] {
          const auto end = Clock::now() + std::chrono::seconds(10);
          while (!stop_ && Clock::now() < end) from.Send(to, datagram);
        }) {}
  // Raises the flag and then waits for the thread, so no datagram leaves after the destructor
  // returns and `from` may be destroyed afterwards.
  ~Flood() {
    stop_ = true;
    thread_.join();
  }

 private:
  // Declared before thread_ because members are initialised in this order: the thread reads the
  // flag as soon as it runs.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct FloodCase {
  const char* name;
  bool from_peer;  // else from a foreign port
  Bytes datagram;
  // The whole text expected after the peer's address in the log, not just its start.
  const char* reason;
};

TEST(ExchangeUnderFlood, EveryWaitEndsByItsDeadline) {
  const std::vector<FloodCase> cases{
      {"foreign port, a valid ack", false, AckMessage(0, 9.0f), "timeout after 2 sends of 300 ms"},
      {"the peer, BVLC-Results", true, BvlcResult(), "malformed reply: unsupported BVLC function 0"},
      {"the peer, stale acks", true, AckMessage(200, 9.0f), "timeout after 2 sends of 300 ms"},
  };
  for (const FloodCase& c : cases) {
    ScriptedPeer peer;
    ScriptedPeer stranger;
    ASSERT_TRUE(peer.Bound() && stranger.Bound());
    ClientSettings settings = TestClientSettings();
    settings.retries = 1;
    const std::unique_ptr<BacnetExchange> exchange = MakeBacnetIpExchange(settings);
    CapturedOutput output;
    ASSERT_TRUE(exchange->SendReadProperty(peer.Address(), RequestFor22199()));
    const std::optional<Datagram> request = peer.Next();
    ASSERT_TRUE(request);
    std::optional<float> value;
    Clock::duration waited{};
    {
      const Flood flood(c.from_peer ? peer : stranger, request->from, c.datagram);
      const auto start = Clock::now();
      value = exchange->ReceiveValue();
      waited = Clock::now() - start;
    }
    EXPECT_FALSE(value) << c.name;
    EXPECT_LT(waited, kTestTimeout * 2 + kSlack) << c.name;
    EXPECT_THAT(output.Lines(), ElementsAre(LogLine(peer.Address(), c.reason))) << c.name;
  }
}

struct BadDatagramCase {
  const char* name;
  Bytes datagram;
};

// Each of these comes from the peer's address before the good reply.
std::vector<BadDatagramCase> BadDatagrams(std::uint8_t id) {
  Bytes truncated = AckMessage(id, 1.0f);
  truncated.pop_back();
  truncated[3] = static_cast<std::uint8_t>(truncated.size());
  Bytes oversize = AckMessage(id, 1.0f);
  oversize.resize(3000, 0xAA);
  oversize[2] = static_cast<std::uint8_t>(oversize.size() >> 8);
  oversize[3] = static_cast<std::uint8_t>(oversize.size());
  const PropertyReference other_object{ObjectId{kObjectAnalogInput, 22202}, kPropertyPresentValue,
                                       std::nullopt};
  return {
      {"BVLC-Result", BvlcResult()},
      {"truncated ack", truncated},
      {"oversize datagram", oversize},
      {"garbage", Bytes{0x81, 0x0A, 0x00, 0x07, 0x01, 0xFF, 0xFF}},
      {"empty", Bytes{}},
      {"ack for another object", AckMessage(id, 1.0f, other_object)},
      {"ack with a stale invoke id", AckMessage(static_cast<std::uint8_t>(id - 1), 1.0f)},
      {"error for another service", EncodeUnicastMessage(false, EncodeError(id, 15, ErrorInfo{1, 31}))},
  };
}

// All cases run through one exchange, so each read also shows that the bad datagram before it left
// nothing behind.
TEST(ExchangeWithBadDatagrams, FromThePeerAreSkippedForTheGoodReply) {
  ScriptedPeer peer;
  ASSERT_TRUE(peer.Bound());
  const std::unique_ptr<BacnetExchange> exchange = MakeBacnetIpExchange(TestClientSettings());
  // The list built with id 0 serves only for its size; the datagram really sent is built below
  // with the id of the current request.
  for (std::size_t i = 0; i < BadDatagrams(0).size(); ++i) {
    CapturedOutput output;
    ASSERT_TRUE(exchange->SendReadProperty(peer.Address(), RequestFor22199()));
    const std::optional<Datagram> request = peer.Next();
    ASSERT_TRUE(request);
    const std::uint8_t id = InvokeIdOf(*request).value_or(0);
    const BadDatagramCase bad = BadDatagrams(id)[i];
    peer.Send(request->from, bad.datagram);
    peer.Send(request->from, AckMessage(id, 3.0f));
    // The acks among the bad datagrams carry 1.0 and the good reply 3.0, so a wrongly accepted one
    // would show in the value.
    EXPECT_EQ(exchange->ReceiveValue(), 3.0f) << bad.name;
    EXPECT_THAT(output.Lines(), IsEmpty()) << bad.name;
  }
}

// With no good reply, the read waits out its single 300 ms send. Datagrams that could not be
// decoded make the outcome malformed, whereas stale acks alone leave it a timeout, as the flood
// cases show.
TEST(ExchangeWithBadDatagrams, AloneEndTheReadAtItsDeadlineAsMalformed) {
  ScriptedPeer peer;
  ASSERT_TRUE(peer.Bound());
  std::vector<ReadReport> reports;
  const std::unique_ptr<BacnetExchange> exchange = MakeBacnetIpExchange(
      TestClientSettings(), ExchangeHooks{nullptr, [&](const ReadReport& r) { reports.push_back(r); }, {}});
  CapturedOutput output;
  ASSERT_TRUE(exchange->SendReadProperty(peer.Address(), RequestFor22199()));
  const std::optional<Datagram> request = peer.Next();
  ASSERT_TRUE(request);
  peer.Send(request->from, Bytes{0x81, 0x0A, 0x00, 0x05, 0x01});
  peer.Send(request->from, BvlcResult());
  EXPECT_FALSE(exchange->ReceiveValue());
  ASSERT_EQ(output.Lines().size(), 1u);
  EXPECT_THAT(output.Lines()[0], StartsWith(LogLine(peer.Address(), "malformed reply: ")));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].outcome, ReadOutcome::kMalformed);
  // Both bad datagrams are counted, although they produce a single log line and a single report.
  EXPECT_EQ(reports[0].skipped, 2u);
}

TEST(ExchangeStopping, WakesAWaitingReadAndRefusesLaterRequests) {
  ScriptedPeer peer;  // never answers
  ASSERT_TRUE(peer.Bound());
  ClientSettings settings = TestClientSettings();
  settings.timeout = std::chrono::milliseconds(60000);
  settings.retries = 3;
  const auto stop = std::make_shared<ExchangeStop>();
  std::vector<ReadOutcome> outcomes;
  const std::unique_ptr<BacnetExchange> exchange = MakeBacnetIpExchange(
      settings, ExchangeHooks{stop, [&](const ReadReport& r) { outcomes.push_back(r.outcome); }, {}});
  CapturedOutput output;
  ASSERT_TRUE(exchange->SendReadProperty(peer.Address(), RequestFor22199()));
  std::future<std::optional<float>> read =
      std::async(std::launch::async, [&] { return exchange->ReceiveValue(); });
  ASSERT_TRUE(peer.Next());
  stop->Raise();
  ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(read.get());
  EXPECT_FALSE(exchange->SendReadProperty(peer.Address(), RequestFor22199()));
  EXPECT_FALSE(peer.Next(std::chrono::milliseconds(200))) << "nothing is sent once stopped";
  EXPECT_THAT(output.Lines(),
              ElementsAre(LogLine(peer.Address(), "stopped"), LogLine(peer.Address(), "stopped")));
  EXPECT_THAT(outcomes, ElementsAre(ReadOutcome::kStopped, ReadOutcome::kStopped));
}

TEST(ExchangeLocalAddress, WithoutOneTheRouteToALoopbackPeerChoosesLoopback) {
  for (const char* host : {"127.0.0.1", "127.0.0.3"}) {
    ScriptedPeer peer(host);
    ASSERT_TRUE(peer.Bound());
    ClientSettings settings = TestClientSettings();
    settings.local_address.clear();
    const std::unique_ptr<BacnetExchange> exchange = MakeBacnetIpExchange(settings);
    ASSERT_TRUE(exchange->SendReadProperty(peer.Address(), RequestFor22199()));
    const std::optional<Datagram> request = peer.Next();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->from.address >> 24, 127u) << host;
    EXPECT_NE(request->from.port, 0) << host;
  }
}

}  // namespace
}  // namespace bacnet
