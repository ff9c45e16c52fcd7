#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "bacnet/codec/bvlc_control.h"
#include "bacnet/codec/reply.h"
#include "golden_messages.h"

namespace bacnet {
namespace {

using Kind = ReplyOutcome::Kind;

// A ComplexACK for the golden request carrying `value_octets` inside [3].
Bytes AckCarrying(const Bytes& value_octets, std::uint8_t invoke_id = 0) {
  // The invoke id is the second APDU octet, so a stale reply differs from a good one in that octet
  // alone. 0x3E and 0x3F open and close context tag 3 around the value, and Framed works out the
  // length.
  Bytes apdu{0x30, invoke_id, 0x0C, 0x0C, 0x00, 0x00, 0x56, 0xB7, 0x19, 0x55, 0x3E};
  apdu.insert(apdu.end(), value_octets.begin(), value_octets.end());
  apdu.push_back(0x3F);
  return golden::Framed(apdu);
}

ReplyOutcome Interpret(const Bytes& message) {
  // The 0 is the invoke id the reply must carry, the same as in the golden messages.
  return InterpretReply(message.data(), message.size(), 0, golden::kPresentValue22199);
}

struct ValueCase {
  const char* name;
  Bytes value_octets;
  float expected;
};
void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name; }

class NumericValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(NumericValues, AreTakenAsFloat) {
  const ReplyOutcome outcome = Interpret(AckCarrying(GetParam().value_octets));
  ASSERT_EQ(outcome.kind, Kind::kValue) << outcome.detail;
  // An exact comparison: the expected literals go through the same rounding to float. 4294967295
  // has no exact float and becomes 4294967296 on both sides.
  EXPECT_EQ(outcome.value, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Types, NumericValues,
    ::testing::Values(
        ValueCase{"real_negative", {0x44, 0xC0, 0x88, 0x00, 0x00}, -4.25f},
        ValueCase{"unsigned_one_octet", {0x21, 0x2A}, 42.0f},
        ValueCase{"unsigned_four_octets", {0x24, 0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0f},
        ValueCase{
            "unsigned_extended_length", {0x25, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, 256.0f},
        ValueCase{"signed_negative_one_octet", {0x31, 0xFE}, -2.0f},
        ValueCase{"signed_minimum_two_octets", {0x32, 0x80, 0x00}, -32768.0f},
        ValueCase{"signed_positive", {0x32, 0x7F, 0xFF}, 32767.0f},
        ValueCase{"double", {0x55, 0x08, 0x40, 0x35, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00}, 21.5f},
        ValueCase{"enumerated", {0x91, 0x03}, 3.0f}, ValueCase{"boolean_true", {0x11}, 1.0f},
        ValueCase{"boolean_false", {0x10}, 0.0f}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  Bytes message;
  // kMalformed is expected where the message bears our invoke id but cannot be the answer, or
  // where its framing is broken; kUnrelated where a readable message belongs to another exchange
  // or is no reply at all.
  Kind kind;
};
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedReplies : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedReplies, AreNeverTakenAsAValue) {
  const ReplyOutcome outcome = Interpret(GetParam().message);
  EXPECT_EQ(outcome.kind, GetParam().kind) << outcome.detail;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedReplies,
    ::testing::Values(
        RefusedCase{"character_string", AckCarrying({0x73, 0x00, 0x41, 0x42}), Kind::kMalformed},
        RefusedCase{"null", AckCarrying({0x00}), Kind::kMalformed},
        RefusedCase{"double_beyond_float",
                    AckCarrying({0x55, 0x08, 0x7E, 0x37, 0xE4, 0x3C, 0x88, 0x00, 0x75, 0x9C}),
                    Kind::kMalformed},
        RefusedCase{"two_values", AckCarrying({0x21, 0x01, 0x21, 0x02}), Kind::kMalformed},
        RefusedCase{"no_value", AckCarrying({}), Kind::kMalformed},
        RefusedCase{"real_of_three_octets", AckCarrying({0x43, 0x41, 0xAC, 0x00}), Kind::kMalformed},
        RefusedCase{"boolean_of_two", AckCarrying({0x12}), Kind::kMalformed},
        RefusedCase{"length_past_the_end", AckCarrying({0x25, 0xFE}), Kind::kMalformed},
        RefusedCase{"other_instance",
                    golden::Framed({0x30, 0x00, 0x0C, 0x0C, 0x00, 0x00, 0x56, 0xBA, 0x19, 0x55, 0x3E, 0x21,
                                    0x01, 0x3F}),
                    Kind::kMalformed},
        RefusedCase{"other_property",
                    golden::Framed({0x30, 0x00, 0x0C, 0x0C, 0x00, 0x00, 0x56, 0xB7, 0x19, 0x4D, 0x3E, 0x21,
                                    0x01, 0x3F}),
                    Kind::kMalformed},
        RefusedCase{"array_index_not_asked",
                    golden::Framed({0x30, 0x00, 0x0C, 0x0C, 0x00, 0x00, 0x56, 0xB7, 0x19, 0x55, 0x29, 0x01,
                                    0x3E, 0x21, 0x01, 0x3F}),
                    Kind::kMalformed},
        RefusedCase{"other_service", golden::Framed({0x30, 0x00, 0x0E, 0x3E, 0x21, 0x01, 0x3F}),
                    Kind::kMalformed},
        RefusedCase{"segmented_ack",
                    golden::Framed({0x38, 0x00, 0x00, 0x04, 0x0C, 0x0C, 0x00, 0x00, 0x56, 0xB7}),
                    Kind::kMalformed},
        RefusedCase{"simple_ack", golden::Framed({0x20, 0x00, 0x0C}), Kind::kMalformed},
        RefusedCase{"reject", golden::Framed({0x60, 0x00, 0x09}), Kind::kReject},
        RefusedCase{"abort", golden::Framed({0x71, 0x00, 0x04}), Kind::kAbort},
        RefusedCase{"stale_invoke_id", AckCarrying({0x44, 0x41, 0xAC, 0x00, 0x00}, 255), Kind::kUnrelated},
        RefusedCase{"stale_error", golden::Framed({0x50, 0x01, 0x0C, 0x91, 0x01, 0x91, 0x1F}),
                    Kind::kUnrelated},
        RefusedCase{"i_am",
                    golden::Framed({0x10, 0x00, 0xC4, 0x02, 0x00, 0x55, 0xF0, 0x22, 0x05, 0xC4, 0x91, 0x03,
                                    0x21, 0x00}),
                    Kind::kUnrelated},
        RefusedCase{"request_echoed_back", golden::kReadPropertyRequest, Kind::kUnrelated},
        RefusedCase{"network_layer_message", Bytes{0x81, 0x0A, 0x00, 0x07, 0x01, 0x80, 0x00},
                    Kind::kUnrelated},
        RefusedCase{"broadcast", Bytes{0x81, 0x0B, 0x00, 0x08, 0x01, 0x00, 0x10, 0x08}, Kind::kUnrelated},
        RefusedCase{"not_bacnet_ip", Bytes{0x82, 0x0A, 0x00, 0x04}, Kind::kMalformed},
        RefusedCase{"forwarded_npdu", Bytes{0x81, 0x04, 0x00, 0x0A, 127, 0, 0, 1, 0xBA, 0xC0},
                    Kind::kMalformed},
        RefusedCase{"npdu_version_2", Bytes{0x81, 0x0A, 0x00, 0x06, 0x02, 0x00}, Kind::kMalformed},
        RefusedCase{"unknown_pdu_type", golden::Framed({0x90, 0x00}), Kind::kMalformed}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(RoutedReplies, SkipTheirNetworkAddresses) {
  // NPDU with source network 5, address of 6 octets (a reply from behind a router).
  Bytes message{0x81, 0x0A, 0x00, 0x00, 0x01, 0x08, 0x00, 0x05, 0x06, 1, 2, 3, 4, 5, 6};
  const Bytes ack = golden::kReadPropertyAck;
  // Skips the 4 BVLC and 2 NPDU octets of the golden reply, which the routed header replaces.
  message.insert(message.end(), ack.begin() + 6, ack.end());
  // 15 header octets and 17 of APDU make 32, so the low length octet is enough and the high one
  // stays 0.
  message[3] = static_cast<std::uint8_t>(message.size());
  const ReplyOutcome outcome = Interpret(message);
  ASSERT_EQ(outcome.kind, Kind::kValue) << outcome.detail;
  EXPECT_EQ(outcome.value, 21.5f);
}

// Each cut both as received (BVLC length now wrong) and with the BVLC length
// mended, so that every inner decoder meets the cut too.
std::vector<Bytes> Truncations(const Bytes& message) {
  std::vector<Bytes> cuts;
  // Starts at the empty message and stops one octet short of the whole. A reply of 23 octets gives
  // 23 plain cuts and 19 mended ones, for sizes 4 to 22.
  for (std::size_t size = 0; size < message.size(); ++size) {
    Bytes cut(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(size));
    cuts.push_back(cut);
    // Below four octets there is no complete length field to mend.
    if (size >= 4) {
      cut[2] = static_cast<std::uint8_t>(size >> 8);
      cut[3] = static_cast<std::uint8_t>(size);
      cuts.push_back(cut);
    }
  }
  return cuts;
}

TEST(TruncatedReplies, EveryCutOfTheAckAndTheErrorIsMalformed) {
  for (const Bytes* reply : {&golden::kReadPropertyAck, &golden::kReadPropertyError}) {
    for (const Bytes& cut : Truncations(*reply)) {
      // The first cut is empty, so the decoder must cope with size 0 and a data pointer that may
      // be null.
      const ReplyOutcome outcome = Interpret(cut);
      EXPECT_EQ(outcome.kind, Kind::kMalformed) << "cut to " << cut.size() << " octets";
      // A malformed outcome has to say why, whichever layer met the cut.
      EXPECT_FALSE(outcome.detail.empty());
    }
  }
}

TEST(CorruptedReplies, NoSingleOctetChangeOfTheEchoIsTakenAsAValue) {
  // Octets 9 to 15 hold the echoed object and property.
  for (std::size_t at = 9; at < 16; ++at) {
    // Shifting gives 1, 2, 4 up to 128, one flip for each bit of the octet.
    for (int flip = 1; flip < 256; flip <<= 1) {
      Bytes changed = golden::kReadPropertyAck;
      // The xor is done in int, hence the cast back to one octet.
      changed[at] = static_cast<std::uint8_t>(changed[at] ^ flip);
      // Any outcome but a value will do, since a flip may break a tag or just name another object
      // or property.
      EXPECT_NE(Interpret(changed).kind, Kind::kValue) << "octet " << at << " xor " << flip;
    }
  }
}

// The descriptive properties' replies, each with the property it answers.
struct PropertyReplyGolden {
  std::uint32_t property;
  // A whole datagram, BVLC header included, so that it can be cut and flipped at any layer.
  Bytes reply;
};
// The literal numbers must agree with the named properties beside them: AckOf writes the number
// into the echo, and InterpretFor asks for the named one. A mismatch would make the uncut reply
// fail.
std::vector<PropertyReplyGolden> PropertyReplies() {
  return {{kPropertyObjectName, golden::AckOf(77, golden::kObjectNameUtf8)},
          {kPropertyObjectName, golden::AckOf(77, golden::kObjectNameLatin1)},
          {kPropertyUnits, golden::AckOf(117, golden::kUnitsDegreesCelsius)},
          {kPropertyStatusFlags, golden::AckOf(111, golden::kStatusFlagsFault)},
          {kPropertyReliability, golden::AckOf(103, golden::kReliabilityOverRange)},
          {kPropertyOutOfService, golden::AckOf(81, golden::kOutOfServiceTrue)}};
}

PropertyReply InterpretFor(std::uint32_t property, const Bytes& message) {
  // Works on a copy of the present-value reference, so the object stays the same and only the
  // property asked for changes.
  PropertyReference request = golden::kPresentValue22199;
  request.property = property;
  return InterpretPropertyReply(message.data(), message.size(), 0, request);
}

TEST(TruncatedReplies, EveryCutOfEachPropertyReplyIsMalformed) {
  for (const PropertyReplyGolden& golden_reply : PropertyReplies()) {
    // The whole reply must be a value first; otherwise a reply that was refused anyway would make
    // each of its cuts look rightly refused.
    ASSERT_EQ(InterpretFor(golden_reply.property, golden_reply.reply).outcome.kind, Kind::kValue);
    for (const Bytes& cut : Truncations(golden_reply.reply)) {
      const PropertyReply got = InterpretFor(golden_reply.property, cut);
      EXPECT_EQ(got.outcome.kind, Kind::kMalformed)
          << "property " << golden_reply.property << " cut to " << cut.size() << " octets";
      EXPECT_FALSE(got.outcome.detail.empty());
    }
  }
}

TEST(TruncatedReplies, EveryCutOfTheForeignDeviceMessagesIsRefused) {
  for (const Bytes* message :
       {&golden::kBvlcResultAck, &golden::kBvlcResultRegisterNak, &golden::kRegisterForeignDevice60s,
        &golden::kDistributeWhoIs, &golden::kForwardedWhoIs}) {
    for (const Bytes& cut : Truncations(*message)) {
      const std::string octets = ::testing::PrintToString(cut);
      EXPECT_FALSE(DecodeBvlcResult(cut.data(), cut.size())) << octets;
      EXPECT_FALSE(DecodeRegisterForeignDevice(cut.data(), cut.size())) << octets;
      // A cut Who-Is NPDU is still an NPDU to distribute; only the BVLC is checked here.
      if (cut.size() <= 4) {
        EXPECT_FALSE(DecodeDistributeBroadcastToNetwork(cut.data(), cut.size())) << octets;
      }
      if (cut.size() <= 10) {
        EXPECT_FALSE(DecodeForwardedNpdu(cut.data(), cut.size())) << octets;
      }
    }
  }
}

TEST(CorruptedReplies, NoSingleOctetChangeOfAPropertyEchoIsTakenAsAValue) {
  for (const PropertyReplyGolden& golden_reply : PropertyReplies()) {
    for (std::size_t at = 9; at < 16; ++at) {
      for (int flip = 1; flip < 256; flip <<= 1) {
        Bytes changed = golden_reply.reply;
        // A flip can land on another real property: out-of-service is 81 (0x51), and xor 0x04
        // turns it into 85 (0x55), present-value. The reply then reads well but answers a
        // different question.
        changed[at] = static_cast<std::uint8_t>(changed[at] ^ flip);
        EXPECT_NE(InterpretFor(golden_reply.property, changed).outcome.kind, Kind::kValue)
            << "property " << golden_reply.property << " octet " << at << " xor " << flip;
      }
    }
  }
}

TEST(CorruptedReplies, AnySingleBitFlipOfAPropertyValueDecodesOrIsRefusedWithAReason) {
  for (const PropertyReplyGolden& golden_reply : PropertyReplies()) {
    // Octet 16 is the opening tag 0x3E, so the flips cover the value with both of its enclosing
    // tags.
    for (std::size_t at = 16; at < golden_reply.reply.size(); ++at) {
      for (int flip = 1; flip < 256; flip <<= 1) {
        Bytes changed = golden_reply.reply;
        changed[at] = static_cast<std::uint8_t>(changed[at] ^ flip);
        const PropertyReply got = InterpretFor(golden_reply.property, changed);
        // Some flips leave a valid value: units 62 (0x3E) with its lowest bit changed is 63, still
        // an Enumerated. The test therefore accepts either result, but a refusal needs its reason.
        if (got.outcome.kind == Kind::kMalformed) {
          EXPECT_FALSE(got.outcome.detail.empty());
        } else {
          // The invoke id and headers are untouched, so the reply must not be taken for an
          // unrelated message, a reject or an abort.
          EXPECT_EQ(got.outcome.kind, Kind::kValue)
              << "property " << golden_reply.property << " octet " << at << " xor " << flip;
        }
      }
    }
  }
}

}  // namespace
}  // namespace bacnet
