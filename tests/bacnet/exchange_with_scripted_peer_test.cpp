#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bacnet/codec/reply.h"
#include "exchange_test_support.h"
#include "scripted_peer.h"
#include "scripted_replies.h"

namespace bacnet {
namespace {

TEST(ExchangeWithScriptedPeer, InvokeIdsCountUpAndWrapAfter255) {
  ScriptedPeer peer;
  ASSERT_TRUE(peer.Bound());
  const std::unique_ptr<BacnetExchange> exchange = MakeBacnetIpExchange(TestClientSettings());
  std::vector<int> ids;
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(exchange->SendReadProperty(peer.Address(), RequestFor22199()));
    const std::optional<Datagram> request = peer.Next();
    ASSERT_TRUE(request);
    const std::optional<std::uint8_t> id = InvokeIdOf(*request);
    ASSERT_TRUE(id);
    ids.push_back(*id);
  }
  int wraps = 0;
  for (std::size_t i = 1; i < ids.size(); ++i) {
    EXPECT_EQ(ids[i], (ids[i - 1] + 1) % 256) << "request " << i;
    if (ids[i - 1] == 255) ++wraps;
  }
  EXPECT_EQ(wraps, 1);
}

TEST(ExchangeWithScriptedPeer, StaleAndForeignRepliesAreSkippedForTheRightOne) {
  ScriptedPeer peer;
  ScriptedPeer stranger;
  ASSERT_TRUE(peer.Bound() && stranger.Bound());
  const std::unique_ptr<BacnetExchange> exchange = MakeBacnetIpExchange(TestClientSettings());
  CapturedOutput output;
  ASSERT_TRUE(exchange->SendReadProperty(peer.Address(), RequestFor22199()));
  const std::optional<Datagram> request = peer.Next();
  ASSERT_TRUE(request);
  const std::uint8_t id = InvokeIdOf(*request).value_or(0);
  peer.Send(request->from, AckMessage(static_cast<std::uint8_t>(id - 1), 1.0f));
  stranger.Send(request->from, AckMessage(id, 2.0f));
  peer.Send(request->from, EncodeUnicastMessage(false, EncodeReject(static_cast<std::uint8_t>(id + 1), 0)));
  peer.Send(request->from, AckMessage(id, 3.0f));
  EXPECT_EQ(exchange->ReceiveValue(), 3.0f);
  EXPECT_THAT(output.Lines(), ::testing::IsEmpty());
}

// Short replies are read from a copy, longer ones where they were received:
// on either side of the copy's size, a text where a number belongs is the
// same fault, and a right reply after it still gives its value.
TEST(ExchangeWithScriptedPeer, ALongReplyIsReadAsAShortOneIs) {
  for (const std::size_t length : {10u, 100u, 300u, 1400u}) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.Bound());
    ClientSettings settings = TestClientSettings();
    settings.retries = 0;
    settings.timeout = std::chrono::milliseconds(80);  // the unanswered read waits it out
    const std::unique_ptr<BacnetExchange> exchange = MakeBacnetIpExchange(settings);
    for (const bool answered : {false, true}) {
      CapturedOutput output;
      ASSERT_TRUE(exchange->SendReadProperty(peer.Address(), RequestFor22199()));
      const std::optional<Datagram> request = peer.Next();
      ASSERT_TRUE(request);
      const std::uint8_t id = InvokeIdOf(*request).value_or(0);
      const Bytes text_reply = EncodeUnicastMessage(
          false, EncodeReadPropertyAck(id, kPresentValue22199,
                                       PropertyValue::CharacterString(std::string(length, 'x'))));
      const std::string fault =
          DescribeFailure(InterpretReply(text_reply.data(), text_reply.size(), id, kPresentValue22199));
      ASSERT_THAT(fault, ::testing::StartsWith("malformed reply: ")) << length;
      peer.Send(request->from, text_reply);
      if (answered) peer.Send(request->from, AckMessage(id, 3.0f));
      const std::optional<float> value = exchange->ReceiveValue();
      if (answered) {
        EXPECT_EQ(value, 3.0f) << length;
        EXPECT_THAT(output.Lines(), ::testing::IsEmpty()) << length;
      } else {
        EXPECT_FALSE(value) << length;
        EXPECT_THAT(output.Lines(), ::testing::ElementsAre(LogLine(peer.Address(), fault))) << length;
      }
    }
  }
}

TEST(ExchangeWithScriptedPeer, SendsFromTheConfiguredLocalAddress) {
  ScriptedPeer peer;
  ASSERT_TRUE(peer.Bound());
  ClientSettings settings = TestClientSettings();
  settings.local_address = "127.0.0.2";
  const std::unique_ptr<BacnetExchange> exchange = MakeBacnetIpExchange(settings);
  ASSERT_TRUE(exchange->SendReadProperty(peer.Address(), RequestFor22199()));
  const std::optional<Datagram> request = peer.Next();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->from.address, 0x7F000002u);
  EXPECT_NE(request->from.port, 0);
}

struct AddressCase {
  const char* text;
  // Empty when the text must be refused; the port is then not compared.
  std::optional<std::string> host;
  std::uint16_t port;
};

TEST(PeerAddressText, SplitsHostAndPortWithTheBacnetDefault) {
  const std::vector<AddressCase> cases{{"127.0.0.1:47809", "127.0.0.1", 47809},
                                       {"127.0.0.1", "127.0.0.1", 47808},
                                       {"localhost:1", "localhost", 1},
                                       {"127.0.0.1:65535", "127.0.0.1", 65535},
                                       {"127.0.0.1:65536", std::nullopt, 0},
                                       {"127.0.0.1:-1", std::nullopt, 0},
                                       {"127.0.0.1:", std::nullopt, 0},
                                       {":47808", std::nullopt, 0},
                                       {"", std::nullopt, 0}};
  for (const AddressCase& c : cases) {
    const std::optional<HostPort> split = SplitHostPort(c.text, kDefaultPort);
    ASSERT_EQ(split.has_value(), c.host.has_value()) << c.text;
    if (!split) continue;
    EXPECT_EQ(split->host, *c.host) << c.text;
    EXPECT_EQ(split->port, c.port) << c.text;
  }
}

}  // namespace
}  // namespace bacnet
