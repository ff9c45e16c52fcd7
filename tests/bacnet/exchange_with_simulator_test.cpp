#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "exchange_test_support.h"
#include "loop_record_layout.h"
#include "private_loopback.h"
#include "simulated_field_device.h"

namespace bacnet {
namespace {

using Fault = SimulatedFieldDevice::Fault;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// One level for each input, in the order of InputInstance. The tests compare them exactly, so a
// value has to come through the encoding with every bit intact.
const std::vector<float> kLevels{21.5f, 123.456789f, 1e-05f, -4.25f, 0.0f, 1e7f, 22.75f};

// Gives each input its constant and then replaces the first with a script, so kLevels[0] is never
// served.
SimulatorConfig ConstantInputs() {
  SimulatorConfig config;
  for (unsigned k = 0; k < loop_layout::kValueCount; ++k)
    config.inputs[loop_layout::InputInstance(k)] = ValueBehaviour::Constant(kLevels[k]);
  // Successive reads of this one differ, to tell a duplicate from a fresh reply.
  config.inputs[loop_layout::kFirstInput] = ValueBehaviour::Script({1.0f, 2.0f, 3.0f, 4.0f});
  return config;
}

class ExchangeWithSimulator : public ::testing::Test {
 protected:
  void SetUp() override { device_.Start(); }

  ReadResult Read(std::uint32_t instance, BACNET_PROPERTY_ID property = PROP_PRESENT_VALUE,
                  BACnetObjectType type = OBJECT_ANALOG_INPUT, std::uint32_t array_index = BACNET_ARRAY_ALL) {
    return ReadOnce(*exchange_, device_.Address(), instance, property, type, array_index);
  }
  std::string Log(const std::string& reason) const { return LogLine(device_.Address(), reason); }

  // Starts in SetUp and not on construction; its address is used only by reads made after that.
  SimulatedFieldDevice device_{ConstantInputs()};
  std::unique_ptr<BacnetExchange> exchange_ = MakeBacnetIpExchange(TestClientSettings());
};

TEST_F(ExchangeWithSimulator, ReadsTheSevenInputs) {
  std::vector<float> values;
  for (unsigned k = 0; k < loop_layout::kValueCount; ++k) {
    const ReadResult read = Read(loop_layout::InputInstance(k));
    ASSERT_TRUE(read.sent);
    ASSERT_TRUE(read.value) << ::testing::PrintToString(read.log);
    EXPECT_TRUE(read.log.empty());
    values.push_back(*read.value);
  }
  std::vector<float> expected = kLevels;
  // The first input answers from its script, so its first read gives 1.0 and not the 21.5 in
  // kLevels.
  expected[0] = 1.0f;
  EXPECT_EQ(values, expected);
}

struct ErrorCase {
  const char* name;
  BACnetObjectType type;
  std::uint32_t instance;
  BACNET_PROPERTY_ID property;
  std::uint32_t array_index;
  const char* reason;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class ErrorAnswers : public ExchangeWithSimulator, public ::testing::WithParamInterface<ErrorCase> {};

// An error answer still counts as a sent request: the read gives no value, and the log holds just
// the class and code.
TEST_P(ErrorAnswers, AreLoggedAndGiveNoValue) {
  const ErrorCase& c = GetParam();
  const ReadResult read = Read(c.instance, c.property, c.type, c.array_index);
  ASSERT_TRUE(read.sent);
  EXPECT_FALSE(read.value);
  EXPECT_THAT(read.log, ElementsAre(Log(c.reason)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorAnswers,
    ::testing::Values(ErrorCase{"unknown_instance", OBJECT_ANALOG_INPUT, 22200, PROP_PRESENT_VALUE,
                                BACNET_ARRAY_ALL, "error class 1 code 31"},
                      ErrorCase{"other_object_type", OBJECT_ANALOG_VALUE, 22199, PROP_PRESENT_VALUE,
                                BACNET_ARRAY_ALL, "error class 1 code 31"},
                      ErrorCase{"unknown_property", OBJECT_ANALOG_INPUT, 22202, PROP_OBJECT_IDENTIFIER,
                                BACNET_ARRAY_ALL, "error class 2 code 32"},
                      ErrorCase{"array_index_of_a_scalar", OBJECT_ANALOG_INPUT, 22202, PROP_PRESENT_VALUE, 1,
                                "error class 2 code 50"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

struct FaultCase {
  const char* name;
  Fault fault;
  // Compared as a prefix, because a malformed reply adds details after the colon.
  const char* reason_start;
};
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class FaultyReplies : public ExchangeWithSimulator, public ::testing::WithParamInterface<FaultCase> {};

// The fault spoils one reply, and the same exchange must then read normally without being rebuilt.
// Input 22202 is constant, so the second read must give kLevels[1], 123.456789, whatever happened
// to the first.
TEST_P(FaultyReplies, GiveNoValueAndTheNextReadRecovers) {
  device_.InjectFault(GetParam().fault);
  const ReadResult faulty = Read(22202);
  ASSERT_TRUE(faulty.sent);
  EXPECT_FALSE(faulty.value);
  ASSERT_EQ(faulty.log.size(), 1u);
  EXPECT_THAT(faulty.log[0], StartsWith(Log(GetParam().reason_start)));

  const ReadResult next = Read(22202);
  ASSERT_TRUE(next.value) << ::testing::PrintToString(next.log);
  EXPECT_EQ(*next.value, kLevels[1]);
}

// The faults fall into three groups. Replies that are lost, stale or from another port end in a
// timeout, damaged ones are reported as malformed, and a Reject or Abort is reported with its
// reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultyReplies,
    ::testing::Values(FaultCase{"dropped", Fault::kDrop, "timeout after 300 ms"},
                      FaultCase{"wrong_invoke_id", Fault::kWrongInvokeId, "timeout after 300 ms"},
                      FaultCase{"from_another_port", Fault::kFromOtherPort, "timeout after 300 ms"},
                      FaultCase{"truncated", Fault::kTruncate, "malformed reply: "},
                      FaultCase{"corrupted", Fault::kCorrupt, "malformed reply: "},
                      FaultCase{"rejected", Fault::kReject, "reject reason 0"},
                      FaultCase{"aborted", Fault::kAbort, "abort reason 0"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The script gives 1.0 and then 2.0; if the duplicate were taken for the second read, it would
// give 1.0 again.
TEST_F(ExchangeWithSimulator, DuplicateReplyIsNotTakenForTheNextRead) {
  device_.InjectFault(Fault::kDuplicate);
  EXPECT_EQ(Read(22199).value, 1.0f);
  EXPECT_EQ(Read(22199).value, 2.0f);
}

TEST_F(ExchangeWithSimulator, LateReplyIsDiscardedAsStale) {
  // 450 ms in all: the first read gives up at 300 ms, and its reply comes 150 ms later, inside the
  // second read's wait.
  device_.DelayReplies(kTestTimeout + std::chrono::milliseconds(150));
  const ReadResult late = Read(22199);
  EXPECT_FALSE(late.value);
  EXPECT_THAT(late.log, ElementsAre(Log("timeout after 300 ms")));
  // The late reply (1) arrives while this read waits for its own (2).
  EXPECT_EQ(Read(22199).value, 2.0f);
}

TEST_F(ExchangeWithSimulator, ReplyDelayedWithinTheTimeoutIsTaken) {
  // 100 ms, well within the 300 ms a read waits.
  device_.DelayReplies(kTestTimeout / 3);
  EXPECT_EQ(Read(22202).value, kLevels[1]);
}

TEST(ExchangeWithRestartedDevice, IsReadAgainOnItsPort) {
  SimulatorConfig config = ConstantInputs();
  config.bind_address = PrivateLoopbackAddress();
  SimulatedFieldDevice device(config);
  device.Start();
  const std::unique_ptr<BacnetExchange> exchange = MakeBacnetIpExchange(TestClientSettings());
  device.Stop();
  // A datagram sent to a closed UDP port may come back as an ICMP error; the read must still
  // report a plain timeout.
  const ReadResult stopped = ReadOnce(*exchange, device.Address(), 22202);
  EXPECT_FALSE(stopped.value);
  EXPECT_THAT(stopped.log, ElementsAre(LogLine(device.Address(), "timeout after 300 ms")));
  // The exchange was built before the stop and is kept, so the restarted device must answer at the
  // same address and port.
  device.Start();
  EXPECT_EQ(ReadOnce(*exchange, device.Address(), 22202).value, kLevels[1]);
}

TEST_F(ExchangeWithSimulator, LocalPortInUseFailsTheSend) {
  ClientSettings settings = TestClientSettings();
  settings.local_port = device_.Port();
  const std::unique_ptr<BacnetExchange> clashing = MakeBacnetIpExchange(settings);
  const ReadResult read = ReadOnce(*clashing, device_.Address(), 22202);
  EXPECT_FALSE(read.sent);
  ASSERT_EQ(read.log.size(), 1u);
  EXPECT_THAT(read.log[0],
              StartsWith(Log("cannot bind UDP 127.0.0.1:" + std::to_string(device_.Port()) + ": ")));
}

TEST(ExchangeWithoutPeer, BadPeerAddressesAreNotSent) {
  const std::unique_ptr<BacnetExchange> exchange = MakeBacnetIpExchange(TestClientSettings());
  for (const std::string peer :
       {"", ":47808", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:47x08"}) {
    const ReadResult read = ReadOnce(*exchange, peer, 22199);
    EXPECT_FALSE(read.sent) << peer;
    EXPECT_THAT(read.log, ElementsAre(LogLine(peer, "bad peer address, expected host:port")));
  }
}

TEST(ExchangeWithoutPeer, ReceiveWithoutARequestGivesNothing) {
  const std::unique_ptr<BacnetExchange> exchange = MakeBacnetIpExchange(TestClientSettings());
  CapturedOutput output;
  EXPECT_FALSE(exchange->ReceiveValue());
  // No peer is known yet, so the address part of the line is empty.
  EXPECT_THAT(output.Lines(), ElementsAre(LogLine("", "no request to receive a reply for")));
}

}  // namespace
}  // namespace bacnet

namespace bacnet {
namespace {

struct RandomFaultCase {
  const char* name;
  // Points to the member of RandomFaults that the case raises, so one loop can set a different
  // field each time.
  double RandomFaults::*share;
  const char* reason;  // empty: the value arrives
};

// With a share of 100 the fault must strike both reads of each case, so the outcome does not
// depend on chance.
TEST(SimulatorRandomFaults, AtAFullShareHitEveryReply) {
  const RandomFaultCase cases[] = {
      {"late", &RandomFaults::late, "timeout after 300 ms"},
      {"duplicate", &RandomFaults::duplicate, ""},
      {"corrupt", &RandomFaults::corrupt, "malformed reply: "},
      {"foreign", &RandomFaults::foreign, "timeout after 300 ms"},
  };
  for (const RandomFaultCase& c : cases) {
    SimulatorConfig config;
    config.random_faults.*c.share = 100;
    // Set for each case but used by the late one: at 600 ms the reply is well past the 300 ms its
    // read waits.
    config.random_faults.late_by = kTestTimeout * 2;
    SimulatedFieldDevice device(config);
    device.Start();
    const std::unique_ptr<BacnetExchange> exchange = MakeBacnetIpExchange(TestClientSettings());
    // The second read runs with the leftovers of the first around, such as a duplicate or a late
    // reply, and must end the same way.
    for (int read = 0; read < 2; ++read) {
      const ReadResult result = ReadOnce(*exchange, device.Address(), 22199);
      ASSERT_TRUE(result.sent) << c.name;
      if (*c.reason == '\0') {
        // Only the presence of a value is checked, since this device is built without setting its
        // inputs.
        EXPECT_TRUE(result.value) << c.name;
        EXPECT_THAT(result.log, ::testing::IsEmpty()) << c.name;
        continue;
      }
      EXPECT_FALSE(result.value) << c.name;
      ASSERT_EQ(result.log.size(), 1u) << c.name;
      EXPECT_THAT(result.log[0], StartsWith(LogLine(device.Address(), c.reason))) << c.name;
    }
  }
}

}  // namespace
}  // namespace bacnet
