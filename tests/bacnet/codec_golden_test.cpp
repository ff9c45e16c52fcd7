#include <gtest/gtest.h>

#include "bacnet/codec/error_service.h"
#include "bacnet/codec/message.h"
#include "bacnet/codec/read_property.h"
#include "bacnet/codec/reply.h"
#include "bacnet/codec/who_is.h"
#include "golden_messages.h"

namespace bacnet {
namespace {

// Uses EXPECT because the ASSERT macros of GoogleTest need a function returning void. After a
// failure it returns no octets, which the caller's size check then catches.
Bytes ApduOf(const Bytes& message) {
  const Decoded<Message> decoded = DecodeMessage(message.data(), message.size());
  EXPECT_TRUE(decoded) << decoded.error();
  if (!decoded) return {};
  return Bytes(decoded->npdu.apdu, decoded->npdu.apdu + decoded->npdu.apdu_size);
}

TEST(GoldenMessages, ReadPropertyRequestEncodesExactly) {
  EXPECT_EQ(EncodeUnicastMessage(true, EncodeReadPropertyRequest(0, golden::kPresentValue22199)),
            golden::kReadPropertyRequest);
}

TEST(GoldenMessages, ComplexAckEncodesExactly) {
  EXPECT_EQ(EncodeUnicastMessage(false, EncodeReadPropertyAck(0, golden::kPresentValue22199, 21.5f)),
            golden::kReadPropertyAck);
}

TEST(GoldenMessages, ErrorEncodesExactly) {
  EXPECT_EQ(EncodeUnicastMessage(false, EncodeError(0, kServiceReadProperty,
                                                    ErrorInfo{kErrorClassObject, kErrorCodeUnknownObject})),
            golden::kReadPropertyError);
}

TEST(GoldenMessages, RequestDecodesToItsReference) {
  const Bytes apdu = ApduOf(golden::kReadPropertyRequest);
  // Four octets of header and seven of service data; the decoder below is given just the latter,
  // so the size must be certain before the pointer is moved.
  ASSERT_EQ(apdu.size(), 11u);
  const Decoded<PropertyReference> reference = DecodeReadPropertyRequest(apdu.data() + 4, 7);
  ASSERT_TRUE(reference) << reference.error();
  EXPECT_EQ(reference.value(), golden::kPresentValue22199);
}

// The index comes last in the request, so the final three octets are its own. 0x2A is tag number 2
// in the high half, the context bit 0x08 and a length of 2; 300 is 0x012C.
TEST(GoldenMessages, ArrayIndexTravelsAsContextTagTwo) {
  PropertyReference indexed = golden::kPresentValue22199;
  indexed.array_index = 300;
  const Bytes apdu = EncodeReadPropertyRequest(7, indexed);
  const Bytes tail(apdu.end() - 3, apdu.end());
  EXPECT_EQ(tail, (Bytes{0x2A, 0x01, 0x2C}));
  const Decoded<PropertyReference> decoded = DecodeReadPropertyRequest(apdu.data() + 4, apdu.size() - 4);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded.value(), indexed);
}

TEST(GoldenMessages, AckIsTakenAsItsValue) {
  const ReplyOutcome outcome = InterpretReply(golden::kReadPropertyAck.data(),
                                              golden::kReadPropertyAck.size(), 0, golden::kPresentValue22199);
  ASSERT_EQ(outcome.kind, ReplyOutcome::Kind::kValue) << outcome.detail;
  EXPECT_EQ(outcome.value, 21.5f);
}

TEST(GoldenMessages, ErrorIsTakenAsClassAndCode) {
  const ReplyOutcome outcome = InterpretReply(
      golden::kReadPropertyError.data(), golden::kReadPropertyError.size(), 0, golden::kPresentValue22199);
  ASSERT_EQ(outcome.kind, ReplyOutcome::Kind::kError) << outcome.detail;
  EXPECT_EQ(DescribeFailure(outcome), "error class 1 code 31");
}

TEST(DeviceDiscovery, WhoIsAndIAmRoundTrip) {
  EXPECT_EQ(EncodeWhoIs(std::nullopt), (Bytes{0x10, 0x08}));
  const Bytes ranged = EncodeWhoIs(WhoIsRange{10, 70000});
  EXPECT_EQ(ranged, (Bytes{0x10, 0x08, 0x09, 0x0A, 0x1B, 0x01, 0x11, 0x70}));
  const Decoded<WhoIsRange> range = DecodeWhoIs(ranged.data() + 2, ranged.size() - 2);
  ASSERT_TRUE(range) << range.error();
  EXPECT_TRUE(range->Contains(70000));
  EXPECT_FALSE(range->Contains(9));

  const Bytes i_am = EncodeIAm(IAm{22000, 1476, 3, 260});
  EXPECT_EQ(i_am, (Bytes{0x10, 0x00, 0xC4, 0x02, 0x00, 0x55, 0xF0, 0x22, 0x05, 0xC4, 0x91, 0x03, 0x22, 0x01,
                         0x04}));
  const Decoded<IAm> decoded = DecodeIAm(i_am.data() + 2, i_am.size() - 2);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->device_instance, 22000u);
  EXPECT_EQ(decoded->vendor_id, 260u);
}

}  // namespace
}  // namespace bacnet
