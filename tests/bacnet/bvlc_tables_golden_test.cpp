#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bacnet/codec/bvlc_tables.h"
#include "golden_messages.h"

namespace bacnet {
namespace {

constexpr std::uint32_t Ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(b) << 16) |
         (static_cast<std::uint32_t>(c) << 8) | d;
}

const std::vector<BdtEntry> kBdt{{BipAddress{Ip(127, 0, 0, 1), 47808}, 0xFFFFFFFF},
                                 {BipAddress{Ip(10, 0, 0, 2), 47809}, 0xFFFFFF00}};
const std::vector<FdtEntry> kFdt{{BipAddress{Ip(127, 0, 0, 2), 47808}, 60, 75},
                                 {BipAddress{Ip(127, 0, 0, 3), 0x1234}, 300, 12}};

TEST(BbmdTables, RequestsAndAcksEncodeExactly) {
  EXPECT_EQ(EncodeReadBdt(), golden::kReadBdt);
  EXPECT_EQ(EncodeReadFdt(), golden::kReadFdt);
  EXPECT_EQ(EncodeReadBdtAck(kBdt), golden::kReadBdtAck);
  EXPECT_EQ(EncodeReadFdtAck(kFdt), golden::kReadFdtAck);
  EXPECT_EQ(EncodeReadBdtAck({}), (Bytes{0x81, 0x03, 0x00, 0x04}));
  EXPECT_EQ(EncodeReadFdtAck({}), (Bytes{0x81, 0x07, 0x00, 0x04}));
}

TEST(BbmdTables, AcksDecodeToTheirEntries) {
  const Decoded<std::vector<BdtEntry>> bdt =
      DecodeReadBdtAck(golden::kReadBdtAck.data(), golden::kReadBdtAck.size());
  ASSERT_TRUE(bdt) << bdt.error();
  ASSERT_EQ(bdt->size(), kBdt.size());
  for (std::size_t i = 0; i < kBdt.size(); ++i) {
    EXPECT_EQ(bdt.value()[i].address.address, kBdt[i].address.address) << i;
    EXPECT_EQ(bdt.value()[i].address.port, kBdt[i].address.port) << i;
    EXPECT_EQ(bdt.value()[i].mask, kBdt[i].mask) << i;
  }
  const Decoded<std::vector<FdtEntry>> fdt =
      DecodeReadFdtAck(golden::kReadFdtAck.data(), golden::kReadFdtAck.size());
  ASSERT_TRUE(fdt) << fdt.error();
  ASSERT_EQ(fdt->size(), kFdt.size());
  for (std::size_t i = 0; i < kFdt.size(); ++i) {
    EXPECT_EQ(fdt.value()[i].address.address, kFdt[i].address.address) << i;
    EXPECT_EQ(fdt.value()[i].address.port, kFdt[i].address.port) << i;
    EXPECT_EQ(fdt.value()[i].time_to_live, kFdt[i].time_to_live) << i;
    EXPECT_EQ(fdt.value()[i].remaining, kFdt[i].remaining) << i;
  }
  EXPECT_TRUE(DecodeReadBdt(golden::kReadBdt.data(), golden::kReadBdt.size()));
  EXPECT_TRUE(DecodeReadFdt(golden::kReadFdt.data(), golden::kReadFdt.size()));
}

std::string BdtAckError(const Bytes& datagram) {
  return DecodeReadBdtAck(datagram.data(), datagram.size()).error();
}
std::string FdtAckError(const Bytes& datagram) {
  return DecodeReadFdtAck(datagram.data(), datagram.size()).error();
}

struct Refused {
  const char* name;
  std::string (*error_of)(const Bytes&);
  Bytes datagram;
  const char* why;
};

// Its length octet set to what it now holds.
Bytes Relength(Bytes datagram) {
  datagram[3] = static_cast<std::uint8_t>(datagram.size());
  return datagram;
}

TEST(BbmdTables, MalformedMessagesAreRefusedSayingWhy) {
  const Bytes bdt_cut(golden::kReadBdtAck.begin(), golden::kReadBdtAck.end() - 1);
  Bytes fdt_long = golden::kReadFdtAck;
  fdt_long.push_back(0);
  const Refused cases[] = {
      {"an entry's octet missing", BdtAckError, Relength(bdt_cut), "not a whole number of 10-octet entries"},
      {"the BVLC length not the datagram's", BdtAckError, bdt_cut, "BVLC length 24 but datagram of 23"},
      {"an octet past the last entry", FdtAckError, Relength(fdt_long),
       "not a whole number of 10-octet entries"},
      {"an FDT taken for a BDT", BdtAckError, golden::kReadFdtAck,
       "not a Read-Broadcast-Distribution-Table-Ack"},
      {"a BDT taken for an FDT", FdtAckError, golden::kReadBdtAck, "not a Read-Foreign-Device-Table-Ack"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = c.error_of(c.datagram);
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
  const Bytes bdt_with_payload{0x81, 0x02, 0x00, 0x05, 0x00};
  const Decoded<bool> request = DecodeReadBdt(bdt_with_payload.data(), bdt_with_payload.size());
  ASSERT_FALSE(request);
  EXPECT_EQ(request.error(), "Read-Broadcast-Distribution-Table with 1 octets after its header");
  EXPECT_FALSE(DecodeReadFdt(golden::kReadBdt.data(), golden::kReadBdt.size()));
}

}  // namespace
}  // namespace bacnet
