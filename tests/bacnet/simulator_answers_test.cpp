#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "bacnet/codec/message.h"
#include "bacnet/codec/who_is.h"
#include "golden_messages.h"
#include "scripted_peer.h"
#include "simulated_field_device.h"

namespace bacnet {
namespace {

struct RequestCase {
  const char* name;
  Bytes request;
  std::optional<Bytes> reply_apdu;  // none: the device stays silent
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

class SimulatorAnswers : public ::testing::TestWithParam<RequestCase> {};

TEST_P(SimulatorAnswers, AsBacnetRequires) {
  SimulatorConfig config;
  config.device_instance = 22000;
  // The expected replies depend on these values: the I-Am cases name device 22000, and the golden
  // ack must match this input.
  config.inputs = {{22199, ValueBehaviour::Constant(21.5f)}};
  SimulatedFieldDevice device(config);
  device.Start();
  ScriptedPeer peer;
  ASSERT_TRUE(peer.Bound());
  const Endpoint to{0x7F000001u, device.Port()};
  peer.Send(to, GetParam().request);
  // Silence can only be shown by waiting the full time, so silent cases wait 200 ms; the 2000 ms
  // are a ceiling that a prompt reply cuts short.
  const std::optional<Datagram> reply =
      peer.Next(std::chrono::milliseconds(GetParam().reply_apdu ? 2000 : 200));
  if (!GetParam().reply_apdu) {
    EXPECT_FALSE(reply);
    return;
  }
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->from, to);
  EXPECT_EQ(reply->bytes, EncodeUnicastMessage(false, *GetParam().reply_apdu));
}

Bytes Confirmed(std::uint8_t invoke_id, std::uint8_t service, const Bytes& parameters) {
  Bytes apdu = parameters;
  // The four header octets go in front of the service parameters; 0x00 marks an unsegmented
  // confirmed request.
  apdu.insert(apdu.begin(), {0x00, 0x05, invoke_id, service});
  return EncodeUnicastMessage(true, apdu);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatorAnswers,
    ::testing::Values(
        RequestCase{"read_present_value", golden::kReadPropertyRequest,
                    Bytes(golden::kReadPropertyAck.begin() + 6, golden::kReadPropertyAck.end())},
        RequestCase{"who_is_everyone", EncodeUnicastMessage(false, EncodeWhoIs(std::nullopt)),
                    EncodeIAm(IAm{22000, 1476, 3, 0})},
        RequestCase{"who_is_in_range", EncodeUnicastMessage(false, EncodeWhoIs(WhoIsRange{21000, 22000})),
                    EncodeIAm(IAm{22000, 1476, 3, 0})},
        RequestCase{"who_is_out_of_range", EncodeUnicastMessage(false, EncodeWhoIs(WhoIsRange{1, 21999})),
                    std::nullopt},
        RequestCase{"other_confirmed_service", Confirmed(9, 15, {0x0C, 0x00, 0x00, 0x56, 0xB7, 0x19, 0x55}),
                    Bytes{0x60, 9, kRejectUnrecognizedService}},
        RequestCase{"read_with_bad_parameters", Confirmed(4, kServiceReadProperty, {0x19, 0x55}),
                    Bytes{0x60, 4, kRejectInvalidTag}},
        RequestCase{"not_bacnet", Bytes{'h', 'e', 'l', 'l', 'o'}, std::nullopt},
        RequestCase{"truncated_request",
                    Bytes(golden::kReadPropertyRequest.begin(), golden::kReadPropertyRequest.end() - 1),
                    std::nullopt}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

TEST(SimulatorLifetime, StopReleasesThePortAndStartRebindsIt) {
  SimulatedFieldDevice device(SimulatorConfig{});
  device.Start();
  const std::uint16_t port = device.Port();
  EXPECT_NE(port, 0);
  device.Stop();
  // Stopping a stopped device must do no harm and must not spoil the restart.
  device.Stop();
  device.Start();
  EXPECT_EQ(device.Port(), port);
}

// The first device stays started to the end of the test, so its port is still taken when the
// second one tries to bind it.
TEST(SimulatorLifetime, BindFailureIsReported) {
  SimulatedFieldDevice first(SimulatorConfig{});
  first.Start();
  SimulatorConfig clashing;
  clashing.port = first.Port();
  SimulatedFieldDevice second(clashing);
  EXPECT_THROW(second.Start(), std::runtime_error);
}

}  // namespace
}  // namespace bacnet
