#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "bacnet/codec/bvlc_control.h"
#include "bacnet/codec/character_string.h"
#include "bacnet/codec/input_properties.h"
#include "bacnet/codec/message.h"
#include "bacnet/codec/npdu.h"
#include "bacnet/codec/read_property.h"
#include "bacnet/codec/reply.h"
#include "bacnet/codec/who_is.h"
#include "golden_messages.h"

namespace bacnet {
namespace {

// The empty last member means no array index, which matches the golden octets: they carry none.
PropertyReference Of22199(std::uint32_t property) {
  return PropertyReference{ObjectId{kObjectAnalogInput, 22199}, property, {}};
}

struct PropertyCase {
  const char* name;
  std::uint32_t property;
  // The tagged value alone; AckOf puts the opening and closing tags, the echoed property and the
  // headers around it.
  Bytes value_octets;
  PropertyValue value;
  bool we_encode;  // our encoder writes UTF-8 only
};
void PrintTo(const PropertyCase& c, std::ostream* out) { *out << c.name; }

class PropertyGolden : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(PropertyGolden, RequestEncodesExactly) {
  const PropertyCase& c = GetParam();
  // The first argument sets the NPDU's expecting-reply bit (0x04), which a request carries and a
  // reply does not. The narrowing cast loses nothing, as the property numbers used here fit one
  // octet: units is 117, or 0x75.
  EXPECT_EQ(EncodeUnicastMessage(true, EncodeReadPropertyRequest(0, Of22199(c.property))),
            golden::ReadPropertyRequestFor(static_cast<std::uint8_t>(c.property)));
}

TEST_P(PropertyGolden, ReplyDecodesToItsValueAndEncodesBack) {
  const PropertyCase& c = GetParam();
  const Bytes reply = golden::AckOf(static_cast<std::uint8_t>(c.property), c.value_octets);
  const PropertyReply got = InterpretPropertyReply(reply.data(), reply.size(), 0, Of22199(c.property));
  ASSERT_EQ(got.outcome.kind, ReplyOutcome::Kind::kValue) << got.outcome.detail;
  EXPECT_EQ(got.value, c.value);
  if (c.we_encode) {
    EXPECT_EQ(EncodeUnicastMessage(false, EncodeReadPropertyAck(0, Of22199(c.property), c.value)), reply);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Properties, PropertyGolden,
    ::testing::Values(PropertyCase{"object_name_utf8", kPropertyObjectName, golden::kObjectNameUtf8,
                                   PropertyValue::CharacterString("Supply temperature"), true},
                      PropertyCase{"object_name_latin1", kPropertyObjectName, golden::kObjectNameLatin1,
                                   PropertyValue::CharacterString("Temp\xC3\xA9rature"), false},
                      PropertyCase{"units", kPropertyUnits, golden::kUnitsDegreesCelsius,
                                   PropertyValue::Enumerated(62), true},
                      PropertyCase{"status_flags", kPropertyStatusFlags, golden::kStatusFlagsFault,
                                   PropertyValue::BitString({false, true, false, false}), true},
                      PropertyCase{"reliability", kPropertyReliability, golden::kReliabilityOverRange,
                                   PropertyValue::Enumerated(2), true},
                      PropertyCase{"out_of_service", kPropertyOutOfService, golden::kOutOfServiceTrue,
                                   PropertyValue::Boolean(true), true}),
    [](const ::testing::TestParamInfo<PropertyCase>& info) { return std::string(info.param.name); });

// The reply is well formed and echoes present-value as asked; the type of its value is the one
// thing that makes InterpretReply refuse it.
TEST(PropertyGolden, TheNumericReadPathStillRefusesText) {
  const Bytes reply = golden::AckOf(0x55, golden::kObjectNameUtf8);
  EXPECT_EQ(InterpretReply(reply.data(), reply.size(), 0, golden::kPresentValue22199).kind,
            ReplyOutcome::Kind::kMalformed);
}

TEST(DiscoveryGolden, WhoIsAndIAmInTheirDatagrams) {
  const Bytes global{0x81, 0x0B, 0x00, 0x08, 0x01, 0x00, 0x10, 0x08};
  EXPECT_EQ(EncodeBvlc(BvlcFunction::kOriginalBroadcastNpdu, EncodeNpdu(false, EncodeWhoIs(std::nullopt))),
            global);
  const Bytes one{0x10, 0x08, 0x0A, 0x55, 0xF0, 0x1A, 0x55, 0xF0};
  EXPECT_EQ(EncodeWhoIs(WhoIsRange{22000, 22000}), one);
  const Decoded<WhoIsRange> range = DecodeWhoIs(one.data() + 2, one.size() - 2);
  ASSERT_TRUE(range) << range.error();
  EXPECT_TRUE(range->Contains(22000));
  EXPECT_FALSE(range->Contains(21999));
  EXPECT_FALSE(range->Contains(22001));

  // max APDU 480, segmented-both (0), vendor 260
  const Bytes i_am{0x10, 0x00, 0xC4, 0x02, 0x00, 0x55, 0xF0, 0x22, 0x01, 0xE0, 0x91, 0x00, 0x22, 0x01, 0x04};
  EXPECT_EQ(EncodeIAm(IAm{22000, 480, 0, 260}), i_am);
  const Decoded<IAm> decoded = DecodeIAm(i_am.data() + 2, i_am.size() - 2);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->device_instance, 22000u);
  EXPECT_EQ(decoded->max_apdu, 480u);
  EXPECT_EQ(decoded->segmentation, 0u);
  EXPECT_EQ(decoded->vendor_id, 260u);
}

TEST(ForeignDeviceGolden, EncodesExactly) {
  EXPECT_EQ(EncodeRegisterForeignDevice(60), golden::kRegisterForeignDevice60s);
  EXPECT_EQ(EncodeBvlcResult(BvlcResultCode::kSuccessfulCompletion), golden::kBvlcResultAck);
  EXPECT_EQ(EncodeBvlcResult(BvlcResultCode::kRegisterForeignDeviceNak), golden::kBvlcResultRegisterNak);
  const Bytes who_is_npdu{0x01, 0x00, 0x10, 0x08};
  EXPECT_EQ(EncodeDistributeBroadcastToNetwork(who_is_npdu), golden::kDistributeWhoIs);
  EXPECT_EQ(EncodeForwardedNpdu(BipAddress{0x7F000001u, 47808}, who_is_npdu), golden::kForwardedWhoIs);
}

TEST(ForeignDeviceGolden, DecodesToWhatWasSent) {
  const Bytes& registration = golden::kRegisterForeignDevice60s;
  const Decoded<std::uint16_t> ttl = DecodeRegisterForeignDevice(registration.data(), registration.size());
  ASSERT_TRUE(ttl) << ttl.error();
  EXPECT_EQ(ttl.value(), 60);

  const Decoded<BvlcResultCode> ack = DecodeBvlcResult(golden::kBvlcResultAck.data(), 6);
  ASSERT_TRUE(ack) << ack.error();
  EXPECT_EQ(BvlcResultName(ack.value()), "successful-completion");
  const Decoded<BvlcResultCode> nak = DecodeBvlcResult(golden::kBvlcResultRegisterNak.data(), 6);
  ASSERT_TRUE(nak) << nak.error();
  EXPECT_EQ(BvlcResultName(nak.value()), "register-foreign-device-nak");

  const Decoded<BvlcFrame> distributed =
      DecodeDistributeBroadcastToNetwork(golden::kDistributeWhoIs.data(), golden::kDistributeWhoIs.size());
  ASSERT_TRUE(distributed) << distributed.error();
  // The frame gives the NPDU as a pointer and a size, so it is copied into Bytes to compare
  // contents.
  EXPECT_EQ(Bytes(distributed->npdu, distributed->npdu + distributed->npdu_size),
            (Bytes{0x01, 0x00, 0x10, 0x08}));

  const Decoded<ForwardedNpdu> forwarded =
      DecodeForwardedNpdu(golden::kForwardedWhoIs.data(), golden::kForwardedWhoIs.size());
  ASSERT_TRUE(forwarded) << forwarded.error();
  EXPECT_EQ(forwarded->origin.address, 0x7F000001u);
  EXPECT_EQ(forwarded->origin.port, 47808);
  EXPECT_EQ(forwarded->npdu_size, 4u);
}

TEST(ForeignDeviceGolden, RefusesWhatIsNotQuiteIt) {
  const Bytes result_of_three{0x81, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00};
  const Bytes unknown_result{0x81, 0x00, 0x00, 0x06, 0x00, 0x31};
  const Bytes result_past_the_table{0x81, 0x00, 0x00, 0x06, 0x00, 0x70};
  for (const Bytes* bad :
       {&result_of_three, &unknown_result, &result_past_the_table, &golden::kRegisterForeignDevice60s})
    EXPECT_FALSE(DecodeBvlcResult(bad->data(), bad->size())) << ::testing::PrintToString(*bad);
  EXPECT_FALSE(DecodeRegisterForeignDevice(golden::kBvlcResultAck.data(), 6));
  const Bytes empty_distribution{0x81, 0x09, 0x00, 0x04};
  EXPECT_FALSE(DecodeDistributeBroadcastToNetwork(empty_distribution.data(), 4));
  const Bytes forwarded_without_npdu{0x81, 0x04, 0x00, 0x0A, 0x7F, 0x00, 0x00, 0x01, 0xBA, 0xC0};
  EXPECT_FALSE(DecodeForwardedNpdu(forwarded_without_npdu.data(), forwarded_without_npdu.size()));
  // The read path keeps taking only original NPDUs.
  EXPECT_FALSE(DecodeBvlc(golden::kDistributeWhoIs.data(), golden::kDistributeWhoIs.size()));
}

}  // namespace
}  // namespace bacnet
