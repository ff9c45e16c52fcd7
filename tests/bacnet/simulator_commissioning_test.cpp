#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bacnet/codec/bvlc_control.h"
#include "bacnet/codec/error_service.h"
#include "bacnet/codec/input_properties.h"
#include "bacnet/codec/message.h"
#include "bacnet/codec/npdu.h"
#include "bacnet/codec/read_property.h"
#include "bacnet/codec/reliability_names.h"
#include "bacnet/codec/who_is.h"
#include "golden_messages.h"
#include "scripted_peer.h"
#include "simulated_field_device.h"

namespace bacnet {
namespace {

// The four inputs differ only in how CommissioningConfig treats them, so a case picks a behaviour
// by picking an instance.
constexpr std::uint32_t kDevice = 4321;
constexpr std::uint32_t kVendor = 260;
constexpr std::uint32_t kInService = 22199;
constexpr std::uint32_t kOutOfService = 22202;
constexpr std::uint32_t kUnreliable = 22205;
constexpr std::uint32_t kMissing = 22208;

// The loop inputs, one of them out of service, one over its range, one missing.
SimulatorConfig CommissioningConfig(bool refuse_foreign_devices) {
  SimulatorConfig config;
  config.device_instance = kDevice;
  config.vendor_id = kVendor;
  // A default configuration already holds the inputs, so the missing one has to be taken out.
  config.inputs.erase(kMissing);
  // Only one field of the description is set here; the name stays as it was, and the
  // out-of-service case still expects "Return temperature".
  config.descriptions[kOutOfService].out_of_service = true;
  config.descriptions[kUnreliable].reliability = kReliabilityOverRange;
  config.refuse_foreign_devices = refuse_foreign_devices;
  return config;
}

// The empty last member means no array index: the property is read as a whole.
PropertyReference Of(std::uint32_t instance, std::uint32_t property) {
  return PropertyReference{ObjectId{kObjectAnalogInput, instance}, property, {}};
}

// Invoke id 7 is also written into Ack and ErrorReply, and all three must agree because replies
// are compared octet for octet. Reusing one id is fine as the steps run one after another. The
// first argument is true for a request that expects a reply and false for the replies themselves.
Bytes Read(std::uint32_t instance, std::uint32_t property) {
  return EncodeUnicastMessage(true, EncodeReadPropertyRequest(7, Of(instance, property)));
}

Bytes Ack(std::uint32_t instance, std::uint32_t property, const PropertyValue& value) {
  return EncodeUnicastMessage(false, EncodeReadPropertyAck(7, Of(instance, property), value));
}

Bytes ErrorReply(std::uint32_t error_class, std::uint32_t error_code) {
  return EncodeUnicastMessage(false,
                              EncodeError(7, kServiceReadProperty, ErrorInfo{error_class, error_code}));
}

// The message is framed as a broadcast but the test sends it straight to the device's own address,
// so no real broadcast is needed on loopback. The expected I-Am comes back framed as a unicast.
Bytes WhoIs(std::optional<WhoIsRange> range) {
  return EncodeBvlc(BvlcFunction::kOriginalBroadcastNpdu, EncodeNpdu(false, EncodeWhoIs(range)));
}

const Bytes kIAm = EncodeUnicastMessage(false, EncodeIAm(IAm{kDevice, 1476, 3, kVendor}));

struct Step {
  Bytes request;
  std::optional<Bytes> reply;  // none: the device stays silent
};

// Steps of one case share a device, so their order matters: a registration in one step decides how
// a later broadcast request is answered. Separate cases share nothing, as each starts a new
// device.
struct CommissioningCase {
  const char* name;
  bool refuse_foreign_devices;
  std::vector<Step> steps;
};
void PrintTo(const CommissioningCase& c, std::ostream* out) { *out << c.name; }

class SimulatorCommissioning : public ::testing::TestWithParam<CommissioningCase> {};

TEST_P(SimulatorCommissioning, AnswersEachStep) {
  SimulatedFieldDevice device(CommissioningConfig(GetParam().refuse_foreign_devices));
  device.Start();
  ScriptedPeer peer;
  ASSERT_TRUE(peer.Bound());
  const Endpoint to{0x7F000001u, device.Port()};
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& step = GetParam().steps[i];
    peer.Send(to, step.request);
    const std::optional<Datagram> reply = peer.Next(std::chrono::milliseconds(step.reply ? 2000 : 150));
    if (!step.reply) {
      EXPECT_FALSE(reply) << "step " << i;
      continue;
    }
    ASSERT_TRUE(reply) << "step " << i;
    EXPECT_EQ(reply->from, to) << "step " << i;
    EXPECT_EQ(reply->bytes, *step.reply) << "step " << i;
  }
}

// A host reads names and units beside a device's pass, in no order a test
// can fix: an injected fault waits for the next present-value read.
TEST(SimulatorFaults, AnInjectedDropPassesOverReadsOfNamesAndUnits) {
  SimulatedFieldDevice device(CommissioningConfig(false));
  device.Start();
  device.InjectFault(SimulatedFieldDevice::Fault::kDrop);
  ScriptedPeer peer;
  ASSERT_TRUE(peer.Bound());
  const Endpoint to{0x7F000001u, device.Port()};
  for (const std::uint32_t property : {kPropertyObjectName, kPropertyUnits}) {
    peer.Send(to, Read(kInService, property));
    EXPECT_TRUE(peer.Next(std::chrono::milliseconds(2000))) << property;
  }
  peer.Send(to, Read(kInService, kPropertyPresentValue));
  EXPECT_FALSE(peer.Next(std::chrono::milliseconds(150))) << "the drop was not kept for the value";
  peer.Send(to, Read(kInService, kPropertyPresentValue));
  EXPECT_TRUE(peer.Next(std::chrono::milliseconds(2000))) << "one drop only";
}

// The other two flags, in alarm and overridden, are false in every case.
PropertyValue Flags(bool fault, bool out_of_service) {
  return StatusFlagsValue(StatusFlags{false, fault, false, out_of_service});
}

const Bytes kRegister60 = golden::kRegisterForeignDevice60s;

INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatorCommissioning,
    ::testing::Values(
        CommissioningCase{
            "input_in_service",
            false,
            {{Read(kInService, kPropertyObjectName),
              Ack(kInService, kPropertyObjectName, PropertyValue::CharacterString("Supply temperature"))},
             {Read(kInService, kPropertyUnits),
              Ack(kInService, kPropertyUnits, PropertyValue::Enumerated(kUnitsDegreesCelsius))},
             {Read(kInService, kPropertyStatusFlags),
              Ack(kInService, kPropertyStatusFlags, Flags(false, false))},
             {Read(kInService, kPropertyReliability),
              Ack(kInService, kPropertyReliability, PropertyValue::Enumerated(0))},
             {Read(kInService, kPropertyOutOfService),
              Ack(kInService, kPropertyOutOfService, PropertyValue::Boolean(false))}}},
        CommissioningCase{"input_out_of_service",
                          false,
                          {{Read(kOutOfService, kPropertyOutOfService),
                            Ack(kOutOfService, kPropertyOutOfService, PropertyValue::Boolean(true))},
                           {Read(kOutOfService, kPropertyStatusFlags),
                            Ack(kOutOfService, kPropertyStatusFlags, Flags(false, true))},
                           {Read(kOutOfService, kPropertyObjectName),
                            Ack(kOutOfService, kPropertyObjectName,
                                PropertyValue::CharacterString("Return temperature"))}}},
        CommissioningCase{
            "input_unreliable",
            false,
            {{Read(kUnreliable, kPropertyReliability),
              Ack(kUnreliable, kPropertyReliability, PropertyValue::Enumerated(kReliabilityOverRange))},
             {Read(kUnreliable, kPropertyStatusFlags),
              Ack(kUnreliable, kPropertyStatusFlags, Flags(true, false))}}},
        CommissioningCase{
            "input_missing",
            false,
            {{Read(kMissing, kPropertyPresentValue), ErrorReply(kErrorClassObject, kErrorCodeUnknownObject)},
             {Read(kMissing, kPropertyObjectName), ErrorReply(kErrorClassObject, kErrorCodeUnknownObject)}}},
        CommissioningCase{
            "property_not_served",
            false,
            {{Read(kInService, 28), ErrorReply(kErrorClassProperty, kErrorCodeUnknownProperty)}}},
        CommissioningCase{"who_is_global_and_ranged",
                          false,
                          {{WhoIs(std::nullopt), kIAm},
                           {WhoIs(WhoIsRange{kDevice, kDevice}), kIAm},
                           {WhoIs(WhoIsRange{0, kDevice - 1}), std::nullopt},
                           {WhoIs(WhoIsRange{kDevice + 1, kMaxInstance}), std::nullopt}}},
        CommissioningCase{
            "foreign_device_registered_then_distributes",
            false,
            {{golden::kDistributeWhoIs, EncodeBvlcResult(BvlcResultCode::kDistributeBroadcastToNetworkNak)},
             {kRegister60, golden::kBvlcResultAck},
             {golden::kDistributeWhoIs, kIAm},
             {EncodeDistributeBroadcastToNetwork(EncodeNpdu(false, EncodeWhoIs(WhoIsRange{1, 2}))),
              std::nullopt}}},
        CommissioningCase{
            "foreign_device_refused",
            true,
            {{kRegister60, golden::kBvlcResultRegisterNak},
             {golden::kDistributeWhoIs, EncodeBvlcResult(BvlcResultCode::kDistributeBroadcastToNetworkNak)}}},
        CommissioningCase{"bad_registration_is_refused",
                          false,
                          {{Bytes{0x81, 0x05, 0x00, 0x05, 0x3C}, golden::kBvlcResultRegisterNak}}}),
    [](const ::testing::TestParamInfo<CommissioningCase>& info) { return std::string(info.param.name); });

// Renewals count as well as the first registration: three requests from the same peer give 3,
// although they concern one address. Each is acknowledged before the next is sent, so none can be
// lost in a queue unnoticed.
TEST(SimulatorAsBbmd, CountsRegistrationsAndRenewals) {
  SimulatedFieldDevice device(CommissioningConfig(false));
  device.Start();
  ScriptedPeer peer;
  ASSERT_TRUE(peer.Bound());
  const Endpoint to{0x7F000001u, device.Port()};
  for (int renewal = 0; renewal < 3; ++renewal) {
    peer.Send(to, EncodeRegisterForeignDevice(2));
    const std::optional<Datagram> reply = peer.Next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes, golden::kBvlcResultAck);
  }
  EXPECT_EQ(device.RegistrationRequests(), 3u);
}

}  // namespace
}  // namespace bacnet
