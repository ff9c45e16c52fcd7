#include "host_program/mqtt/mqtt_publisher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host_program/mqtt/mqtt_messages.h"
#include "loopback_listener.h"
#include "mqtt_subscriber.h"
#include "occurrences.h"
#include "older_broker_peer.h"
#include "parse_json.h"
#include "scratch_directory.h"
#include "test_certificates.h"
#include "throwaway_mosquitto.h"
#include "wait_until.h"

namespace loophost {
namespace {

// The same prefix that the host name "test" would give by default. Block() still writes it out,
// and the expected topics are built from it.
constexpr const char* kPrefix = "loophost/test";
// The bound for a single wait on a condition. It is far above the pauses in QuickLimits(), so that
// a loaded machine does not fail a test.
constexpr std::chrono::seconds kLimit(10);

// Short pauses, so a test's outage and stop take a fraction of a second.
MqttPublisher::Limits QuickLimits() {
  MqttPublisher::Limits limits;
  limits.reconnect_first = std::chrono::milliseconds(20);
  limits.reconnect_longest = std::chrono::milliseconds(200);
  limits.connect_timeout = std::chrono::milliseconds(2000);
  limits.stop_limit = std::chrono::milliseconds(500);
  return limits;
}

class MqttPublishing : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test's body from running, so a machine without mosquitto
    // shows skipped tests, not failed ones.
    if (!ThrowawayMosquitto::Installed()) GTEST_SKIP() << ThrowawayMosquitto::kMissing;
  }

  // The settings of an "mqtt" block, its files in the scratch directory.
  MqttSettings Settings(const std::string& block) {
    // Relative file names in the block, such as "password_file": "right", are looked up in the
    // scratch directory given here.
    return ParseMqttSettings(ParseJson(block), "test", scratch_.Path());
  }
  // The text in more is put straight after the prefix's closing quote, so it must bring its own
  // leading comma: `, "qos": 0` gives {"broker": "...", "topic_prefix": "loophost/test", "qos":
  // 0}.
  std::string Block(const std::string& uri, const std::string& more = "") {
    return R"({"broker": ")" + uri + R"(", "topic_prefix": ")" + kPrefix + "\"" + more + "}";
  }
  void WritePassword(const std::string& name, const std::string& password) {
    std::ofstream(scratch_.File(name)) << password << "\n";
    // The settings refuse a password file that other users can open, so the mode must be set
    // before Settings() reads the block. The temporary stream is already closed here and the text
    // written.
    chmod(scratch_.File(name).c_str(), 0600);
  }
  static MqttMessage Message(const std::string& what, const std::string& payload, bool retained = true) {
    return {std::string(kPrefix) + "/" + what, payload, retained};
  }

  // Counters for one more publisher; they outlive it.
  MqttCounters& NewCounters() { return counters_.emplace_back(); }

  ScratchDirectory scratch_;
  // A deque, because emplace_back at its end leaves references to earlier elements valid, and
  // running publishers hold such references. As a fixture member it is destroyed after the
  // publishers, which are locals of the test body.
  std::deque<MqttCounters> counters_;
};

TEST_F(MqttPublishing, DeliversInOrderWithStatusAndRetainedLastReports) {
  for (const int qos : {0, 1}) {
    SCOPED_TRACE("qos " + std::to_string(qos));
    ThrowawayMosquitto broker;
    const MqttSubscriber subscriber(broker.Port(), std::string(kPrefix) + "/#");
    auto publisher = std::make_unique<MqttPublisher>(
        Settings(Block(broker.Uri(), ", \"qos\": " + std::to_string(qos))), NewCounters(), QuickLimits());
    for (int k = 0; k < 10; ++k) {
      publisher->Publish(Message("1/report", "1:" + std::to_string(k)));
      publisher->Publish(Message("2/report", "2:" + std::to_string(k)));
    }
    publisher->Publish(Message("2/alarm", "raised", false));
    ASSERT_TRUE(subscriber.WaitFor(22)) << broker.Log();
    std::map<std::string, std::vector<std::string>> by_topic;
    for (const MqttSubscriber::Received& message : subscriber.Messages())
      by_topic[message.topic].push_back(message.payload);
    EXPECT_EQ(by_topic[StatusTopic(kPrefix)], std::vector<std::string>{"online"});
    for (const std::string device : {"1", "2"}) {
      std::vector<std::string> expected;
      for (int k = 0; k < 10; ++k) expected.push_back(device + ":" + std::to_string(k));
      EXPECT_EQ(by_topic[std::string(kPrefix) + "/" + device + "/report"], expected);
    }
    EXPECT_TRUE(WaitUntil([&] { return publisher->Take().acknowledged == 22; }, kLimit));
    const MqttPublisher::Counts counts = publisher->Take();
    EXPECT_EQ(counts.published, 22u);
    EXPECT_EQ(counts.dropped, 0u);
    EXPECT_EQ(counts.connections, 1u);
    EXPECT_TRUE(counts.connected);

    testing::internal::CaptureStderr();
    publisher.reset();  // a clean stop
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(told.find("could not be sent"), std::string::npos) << told;
    EXPECT_TRUE(subscriber.WaitFor(StatusTopic(kPrefix), "offline"));

    // A subscriber that comes later gets what is retained: the last reports and the status.
    const MqttSubscriber late(broker.Port(), std::string(kPrefix) + "/#", false, "late");
    ASSERT_TRUE(late.WaitFor(3));
    std::map<std::string, std::string> retained;
    for (const MqttSubscriber::Received& message : late.Messages()) {
      EXPECT_TRUE(message.retained) << message.topic;
      retained[message.topic] = message.payload;
    }
    EXPECT_EQ(retained, (std::map<std::string, std::string>{{StatusTopic(kPrefix), "offline"},
                                                            {std::string(kPrefix) + "/1/report", "1:9"},
                                                            {std::string(kPrefix) + "/2/report", "2:9"}}));
  }
}

TEST_F(MqttPublishing, RefusedCredentialsAndTopicsAreToldWhileTheRightOnesWork) {
  ThrowawayMosquitto::Options options;
  options.users = {{"loop", "right"}, {"elsewhere", "pw"}};
  options.acl = "user loop\ntopic readwrite loophost/#\nuser elsewhere\ntopic readwrite other/#\n";
  ThrowawayMosquitto broker(options);
  WritePassword("right", "right");
  WritePassword("wrong", "wrong");
  WritePassword("elsewhere", "pw");

  testing::internal::CaptureStderr();
  MqttPublisher wrong(Settings(Block(broker.Uri(), R"(, "username": "loop", "password_file": "wrong")")),
                      NewCounters(), QuickLimits());
  MqttPublisher forbidden(
      Settings(Block(broker.Uri(),
                     R"(, "username": "elsewhere", "password_file": "elsewhere", "client_id": "b")")),
      NewCounters(), QuickLimits());
  MqttPublisher right(
      Settings(Block(broker.Uri(), R"(, "username": "loop", "password_file": "right", "client_id": "c")")),
      NewCounters(), QuickLimits());
  MqttPublisher wrong_311(Settings(Block(broker.Uri(), R"(, "username": "loop", "password_file": "wrong",
                                                         "client_id": "d", "protocol": "3.1.1")")),
                          NewCounters(), QuickLimits());
  for (MqttPublisher* publisher : {&wrong, &forbidden, &right, &wrong_311}) {
    publisher->Publish(Message("1/report", "a"));
    publisher->Publish(Message("1/report", "b"));
  }
  const bool settled = WaitUntil(
      [&] {
        return wrong.Take().failed_connects >= 3 && forbidden.Take().dropped == 3 &&
               right.Take().acknowledged == 3 && wrong_311.Take().failed_connects >= 3;
      },
      kLimit);
  wrong_311.Stop();
  wrong.Stop();
  forbidden.Stop();
  right.Stop();
  const std::string told = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(settled) << told << broker.Log();
  EXPECT_EQ(wrong.Take().connections, 0u);
  EXPECT_EQ(wrong_311.Take().connections, 0u);
  // Once each, MQTT 5 and 3.1.1 alike.
  EXPECT_EQ(Occurrences(told,
                        "the broker refused the connection: Not authorized (check mqtt.username and "
                        "mqtt.password_file)"),
            2u)
      << told;
  EXPECT_EQ(told.find("right"), std::string::npos) << "a password was told: " << told;
  EXPECT_EQ(Occurrences(told,
                        "refuses messages to loophost/test/status: Not authorized (check its ACL for "
                        "loophost/test/#)"),
            1u)
      << told;
  EXPECT_EQ(right.Take().dropped, 0u);
  // Each publisher with a password over mqtt:// says so once, at its start.
  EXPECT_EQ(Occurrences(told, "the password of mqtt.password_file goes over the network in clear"), 4u)
      << told;
}

TEST_F(MqttPublishing, TlsWithTheBrokersAuthorityWorksAndAnotherIsRefused) {
  const TestCertificates certificates(scratch_.Path());
  ThrowawayMosquitto::Options options;
  options.tls_cert_file = certificates.server_cert_file;
  options.tls_key_file = certificates.server_key_file;
  ThrowawayMosquitto broker(options);
  const MqttSubscriber subscriber(broker.Port(), std::string(kPrefix) + "/#");
  const std::string tls_uri = "mqtts://127.0.0.1:" + std::to_string(broker.TlsPort());

  // One after the other: libmosquitto 2.0.11 sets its TLS state up on the
  // first TLS connection without a lock, and two threads at once leak it.
  testing::internal::CaptureStderr();
  MqttPublisher trusted(Settings(Block(tls_uri, ", \"ca_file\": \"" + certificates.ca_file + "\"")),
                        NewCounters(), QuickLimits());
  trusted.Publish(Message("1/report", "over TLS"));
  const bool arrived = subscriber.WaitFor(std::string(kPrefix) + "/1/report", "over TLS");
  trusted.Stop();
  MqttPublisher distrusted(
      Settings(Block(tls_uri, ", \"ca_file\": \"" + certificates.other_ca_file + "\", \"client_id\": \"b\"")),
      NewCounters(), QuickLimits());
  distrusted.Publish(Message("1/report", "never"));
  const bool refused = WaitUntil([&] { return distrusted.Take().failed_connects >= 2; }, kLimit);
  distrusted.Stop();
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(arrived) << told << broker.Log();
  EXPECT_TRUE(refused) << told;
  EXPECT_EQ(distrusted.Take().connections, 0u);
  EXPECT_NE(told.find("certificate verify failed"), std::string::npos) << told;
  for (const MqttSubscriber::Received& message : subscriber.Messages()) EXPECT_NE(message.payload, "never");
}

TEST_F(MqttPublishing, AtQos1WhatWaitedDuringAnOutageArrivesOnceAfterIt) {
  ThrowawayMosquitto broker;
  const std::string filter = std::string(kPrefix) + "/1/#";
  auto subscriber = std::make_unique<MqttSubscriber>(broker.Port(), filter, true, "outage");
  testing::internal::CaptureStderr();
  MqttPublisher publisher(Settings(Block(broker.Uri())), NewCounters(), QuickLimits());
  constexpr int kBefore = 5;
  constexpr int kDuring = 20;
  for (int k = 0; k < kBefore; ++k) publisher.Publish(Message("1/alarm", std::to_string(k), false));
  const bool sent_before = WaitUntil([&] { return publisher.Take().acknowledged == kBefore + 1; }, kLimit);

  broker.Stop();
  const bool noticed = WaitUntil([&] { return !publisher.Take().connected; }, kLimit);
  for (int k = kBefore; k < kBefore + kDuring; ++k)
    publisher.Publish(Message("1/alarm", std::to_string(k), false));
  // Attempts fail while the broker is away, and the messages wait.
  const bool kept_trying = WaitUntil([&] { return publisher.Take().failed_connects >= 3; }, kLimit);
  broker.Start();
  const bool delivered = subscriber->WaitFor(kBefore + kDuring);
  const bool acknowledged =
      WaitUntil([&] { return publisher.Take().acknowledged == kBefore + kDuring + 2; }, kLimit);
  publisher.Stop();
  const std::string told = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(sent_before && noticed && kept_trying) << told << broker.Log();
  EXPECT_TRUE(delivered && acknowledged) << told << broker.Log();

  // The broker may hand what it had delivered before its restart to the
  // subscriber again (its own leg's QoS 1); what waited here arrives once.
  std::map<std::string, int> arrivals;
  for (const MqttSubscriber::Received& message : subscriber->Messages()) ++arrivals[message.payload];
  for (int k = 0; k < kBefore; ++k) EXPECT_GE(arrivals[std::to_string(k)], 1) << k;
  for (int k = kBefore; k < kBefore + kDuring; ++k) EXPECT_EQ(arrivals[std::to_string(k)], 1) << k;
  // Nothing was sent twice: each message once, "online" at each connect and "offline" at the stop.
  EXPECT_EQ(publisher.Take().published, kBefore + kDuring + 3u) << told;
  EXPECT_EQ(publisher.Take().dropped, 0u);
  EXPECT_EQ(publisher.Take().connections, 2u);
  EXPECT_EQ(Occurrences(told, "messages wait in the queue (10000 at most)"), 1u) << told;
  EXPECT_EQ(Occurrences(told, "messages that waited are sent"), 1u) << told;
  EXPECT_EQ(Occurrences(told, "The connection was lost;"), 1u) << told;
}

// A broker stopped while messages are in flight: they may be why the
// session ended, until the next attempt finds the broker away. None is
// dropped, and the loss and the return are told once each.
TEST_F(MqttPublishing, AnOutageWithMessagesInFlightDropsNoneAndIsToldOnce) {
  ThrowawayMosquitto broker;
  const auto subscriber =
      std::make_unique<MqttSubscriber>(broker.Port(), std::string(kPrefix) + "/1/#", true, "in-flight");
  testing::internal::CaptureStderr();
  MqttPublisher publisher(Settings(Block(broker.Uri(), R"(, "protocol": "3.1.1")")), NewCounters(),
                          QuickLimits());
  constexpr int kMessages = 5000;
  for (int k = 0; k < kMessages; ++k) publisher.Publish(Message("1/alarm", std::to_string(k), false));
  const bool flowing = WaitUntil([&] { return publisher.Take().acknowledged >= 2; }, kLimit);
  broker.Stop();
  const std::uint64_t before_the_outage = publisher.Take().acknowledged;
  const bool kept_trying = WaitUntil([&] { return publisher.Take().failed_connects >= 2; }, kLimit);
  broker.Start();
  // Every message, and "online" at each of the two sessions.
  const bool acknowledged = WaitUntil([&] { return publisher.Take().acknowledged >= kMessages + 2; }, kLimit);
  publisher.Stop();
  const std::string told = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(flowing && kept_trying && acknowledged) << told << broker.Log();
  ASSERT_LT(before_the_outage, static_cast<std::uint64_t>(kMessages)) << "none was left for the outage";
  EXPECT_EQ(publisher.Take().dropped, 0u) << told;
  EXPECT_EQ(Occurrences(told, "messages wait in the queue (10000 at most)"), 1u) << told;
  EXPECT_EQ(Occurrences(told, "messages that waited are sent"), 1u) << told;
  EXPECT_EQ(Occurrences(told, "closed the connection on a message"), 0u) << told;
}

// A listening socket whose connections nobody serves: the kernel completes
// them, and the broker's answer never comes.
class SilentListener {
 public:
  std::string Uri() const { return "mqtt://127.0.0.1:" + std::to_string(listener_.Port()); }

 private:
  const LoopbackListener listener_{8};
};

TEST_F(MqttPublishing, ABrokerThatDoesNotAnswerHoldsNeitherTheQueueNorTheStop) {
  const SilentListener silent;
  MqttPublisher::Limits limits = QuickLimits();
  limits.connect_timeout = std::chrono::milliseconds(100);
  limits.stop_limit = std::chrono::milliseconds(300);
  limits.capacity = 5;
  testing::internal::CaptureStderr();
  MqttPublisher publisher(Settings(Block(silent.Uri())), NewCounters(), limits);
  for (int k = 0; k < 8; ++k) publisher.Publish(Message("1/report", std::to_string(k)));
  EXPECT_EQ(publisher.Take().dropped, 3u);  // a full queue refuses at once
  const bool timed_out = WaitUntil([&] { return publisher.Take().failed_connects >= 2; }, kLimit);
  const auto stop_began = std::chrono::steady_clock::now();
  publisher.Stop();
  const auto stop_took = std::chrono::steady_clock::now() - stop_began;
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(timed_out) << told;
  EXPECT_LT(stop_took, std::chrono::seconds(3));  // the stop's bound, 300 ms, with room for a loaded machine
  EXPECT_EQ(publisher.Take().dropped, 8u);
  EXPECT_EQ(publisher.Take().published, 0u);
  EXPECT_EQ(Occurrences(told, "the MQTT queue is full (5 messages waiting for the broker)"), 1u) << told;
  EXPECT_NE(told.find("no answer from the broker within 100 ms"), std::string::npos) << told;
  EXPECT_NE(told.find("5 messages could not be sent before the stop"), std::string::npos) << told;
  publisher.Publish(Message("1/report", "after the stop"));
  EXPECT_EQ(publisher.Take().dropped, 9u);
}

TEST_F(MqttPublishing, AMessageLargerThanTheBrokerTakesIsToldAndTheRestGoOn) {
  ThrowawayMosquitto::Options options;
  options.max_packet_size = 512;
  struct Case {
    std::string protocol;
    std::string told;  // MQTT 5 learns the limit; a 3.1.1 broker closes the connection on the message
  };
  const Case cases[] = {
      {"auto", "cannot take a message to loophost/test/1/report (2000 bytes)"},
      {"3.1.1",
       "closed the connection on a message to loophost/test/1/report (2000 bytes; larger than it "
       "takes?): it is lost and counted"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.protocol);
    ThrowawayMosquitto broker(options);  // of its own: nothing retained from the case before
    const MqttSubscriber subscriber(broker.Port(), std::string(kPrefix) + "/#");
    testing::internal::CaptureStderr();
    MqttPublisher publisher(Settings(Block(broker.Uri(), R"(, "protocol": ")" + test.protocol + "\"")),
                            NewCounters(), QuickLimits());
    publisher.Publish(Message("1/report", std::string(2000, 'x')));
    publisher.Publish(Message("1/report", "small"));
    const bool arrived = subscriber.WaitFor(std::string(kPrefix) + "/1/report", "small");
    publisher.Stop();
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(arrived) << told << broker.Log();
    EXPECT_EQ(publisher.Take().dropped, 1u);
    EXPECT_EQ(Occurrences(told, test.told), 1u) << told;
  }
}

// 2 devices' reports, each larger than the broker takes with a long topic
// prefix, among alarms that fit: each large one is dropped, found at most
// once by a session the broker closes, and told in one line; no loss of the
// broker is told.
TEST_F(MqttPublishing, LargeMessagesAreDroppedWithOneLineAndNoReconnectLoop) {
  ThrowawayMosquitto::Options options;
  options.max_packet_size = 1000;
  const std::string prefix(900, 'p');
  struct Case {
    std::string protocol;
    std::uint64_t connections;
    std::vector<std::string> told;  // each once, and no other line
  };
  const std::string dropped = "it is lost and counted, and so are further ones";
  const Case cases[] = {
      // The first session is closed on the first report, the second on it
      // alone, the third finds it too large before sending.
      {"3.1.1",
       3,
       {"connected, client id", "is spoken to in MQTT 3.1.1 (mqtt.protocol)",
        "closed the connection on a message to " + prefix + "/1/report (300 bytes; larger than it takes?)"}},
      {"5", 1, {"connected, client id", "cannot take a message to " + prefix + "/1/report (300 bytes)"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.protocol);
    ThrowawayMosquitto broker(options);
    const MqttSubscriber subscriber(broker.Port(), prefix + "/+/alarm");
    testing::internal::CaptureStderr();
    MqttPublisher publisher(Settings(R"({"broker": ")" + broker.Uri() + R"(", "topic_prefix": ")" + prefix +
                                     R"(", "protocol": ")" + test.protocol + R"("})"),
                            NewCounters(), QuickLimits());
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round)
      for (const char* device : {"1", "2"}) {
        publisher.Publish({prefix + "/" + device + "/report", std::string(300, 'r'), true});
        publisher.Publish({prefix + "/" + device + "/alarm", std::to_string(round), false});
      }
    const bool arrived = subscriber.WaitFor(2 * kRounds);
    const bool settled = WaitUntil([&] { return publisher.Take().dropped == 2 * kRounds; }, kLimit);
    const MqttPublisher::Counts counts = publisher.Take();
    publisher.Stop();
    const std::string told = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(arrived && settled) << told << broker.Log();

    std::map<std::string, std::vector<std::string>> alarms;
    for (const MqttSubscriber::Received& message : subscriber.Messages())
      alarms[message.topic].push_back(message.payload);
    std::vector<std::string> in_order;
    for (int round = 0; round < kRounds; ++round) in_order.push_back(std::to_string(round));
    EXPECT_EQ(alarms[prefix + "/1/alarm"], in_order);
    EXPECT_EQ(alarms[prefix + "/2/alarm"], in_order);
    EXPECT_EQ(counts.connections, test.connections) << told;
    EXPECT_EQ(counts.failed_connects, 0u) << told;
    EXPECT_EQ(publisher.Take().dropped, 2u * kRounds) << told;
    for (const std::string& line : test.told) EXPECT_EQ(Occurrences(told, line), 1u) << line << "\n" << told;
    EXPECT_EQ(Occurrences(told, dropped), 1u) << told;
    EXPECT_EQ(Occurrences(told, "\n"), test.told.size()) << told;
  }
}

TEST_F(MqttPublishing, ABrokerThatRefusesMqtt5IsSpokenToIn311ForTheRun) {
  using Refusal = OlderBrokerPeer::Refusal;
  struct Case {
    Refusal refusal;
    std::string protocol;
    std::vector<int> levels;  // the CONNECTs' protocol levels: 5 is MQTT 5, 4 is 3.1.1
    std::size_t told_311;
  };
  const Case cases[] = {
      // Refused, then 3.1.1 accepted, lost, and 3.1.1 again.
      {Refusal::kConnack, "auto", {5, 4, 4}, 1},
      {Refusal::kClose, "auto", {5, 4, 4}, 1},
      // Asked for MQTT 5: no falling back.
      {Refusal::kConnack, "5", {5, 5}, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.protocol + (test.refusal == Refusal::kClose ? ", closed" : ", refused"));
    const OlderBrokerPeer peer(test.refusal);
    MqttPublisher::Limits limits = QuickLimits();
    limits.stop_limit = std::chrono::milliseconds(50);  // the peer acknowledges nothing
    testing::internal::CaptureStderr();
    MqttPublisher publisher(Settings(Block(peer.Uri(), ", \"protocol\": \"" + test.protocol + "\"")),
                            NewCounters(), limits);
    const bool tried = WaitUntil([&] { return peer.Levels().size() >= test.levels.size(); }, kLimit);
    publisher.Stop();
    const std::string told = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(tried) << told;
    const std::vector<int> levels = peer.Levels();
    EXPECT_EQ(std::vector<int>(levels.begin(), levels.begin() + test.levels.size()), test.levels) << told;
    EXPECT_EQ(Occurrences(told, "speaks MQTT 3.1.1 only: refused messages and its size limit cannot be told"),
              test.told_311)
        << told;
    // Falling back is no outage; refused, MQTT 5 alone is one.
    EXPECT_EQ(Occurrences(told, "refused the connection: Unsupported Protocol Version"),
              test.told_311 == 0 ? 1u : 0u)
        << told;
  }
}

TEST_F(MqttPublishing, Mqtt311DeliversInOrderAtQos1WithItsStatus) {
  ThrowawayMosquitto broker;
  const MqttSubscriber subscriber(broker.Port(), std::string(kPrefix) + "/#");
  testing::internal::CaptureStderr();
  auto publisher = std::make_unique<MqttPublisher>(Settings(Block(broker.Uri(), R"(, "protocol": "3.1.1")")),
                                                   NewCounters(), QuickLimits());
  for (int k = 0; k < 5; ++k) publisher->Publish(Message("1/report", std::to_string(k)));
  const bool arrived = subscriber.WaitFor(6);
  const bool acknowledged = WaitUntil([&] { return publisher->Take().acknowledged == 6; }, kLimit);
  publisher.reset();
  const std::string told = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(arrived && acknowledged) << told << broker.Log();
  std::vector<std::string> reports;
  for (const MqttSubscriber::Received& message : subscriber.Messages())
    if (message.topic == std::string(kPrefix) + "/1/report") reports.push_back(message.payload);
  EXPECT_EQ(reports, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  EXPECT_TRUE(subscriber.WaitFor(StatusTopic(kPrefix), "offline"));
  // mosquitto's name of 3.1.1 in its log: "p2" (MQTT 5 is "p5").
  EXPECT_NE(broker.Log().find("as loophost-test (p2, c1"), std::string::npos) << broker.Log();
  EXPECT_EQ(Occurrences(told, "is spoken to in MQTT 3.1.1 (mqtt.protocol)"), 1u) << told;
  EXPECT_EQ(told.find("could not be sent"), std::string::npos) << told;
}

}  // namespace
}  // namespace loophost
