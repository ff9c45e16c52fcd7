#include "bacnet/codec/bvlc_tables.h"

#include <string>

#include "bacnet/codec/byte_reader.h"

namespace bacnet {
namespace {

constexpr std::size_t kBdtEntrySize = kBipAddressSize + 4;
constexpr std::size_t kFdtEntrySize = kBipAddressSize + 4;

void AppendBigEndian(Bytes& out, std::uint32_t value, int octets) {
  for (int shift = 8 * (octets - 1); shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

Decoded<bool> DecodeEmpty(const std::uint8_t* data, std::size_t size, BvlcFunction function,
                          const char* name) {
  const Decoded<BvlcHeader> header = DecodeBvlcOf(data, size, function, name);
  if (!header) return Decoded<bool>::From(header);
  if (header->payload_size != 0)
    return Decoded<bool>::Fail(std::string(name) + " with " + std::to_string(header->payload_size) +
                               " octets after its header");
  return Decoded<bool>::Ok(true);
}

// Entries of `entry_size` octets each, read by read_entry.
template <typename Entry, typename ReadEntry>
Decoded<std::vector<Entry>> DecodeTable(const std::uint8_t* data, std::size_t size, BvlcFunction function,
                                        const char* name, std::size_t entry_size, ReadEntry read_entry) {
  using Table = Decoded<std::vector<Entry>>;
  const Decoded<BvlcHeader> header = DecodeBvlcOf(data, size, function, name);
  if (!header) return Table::From(header);
  if (header->payload_size % entry_size != 0)
    return Table::Fail(std::string(name) + " of " + std::to_string(header->payload_size) +
                       " octets, not a whole number of " + std::to_string(entry_size) + "-octet entries");
  ByteReader in(header->payload, header->payload_size);
  std::vector<Entry> table(header->payload_size / entry_size);
  for (Entry& entry : table) read_entry(in, entry);  // the length was checked above
  return Table::Ok(std::move(table));
}

}  // namespace

Bytes EncodeReadBdt() { return EncodeBvlc(BvlcFunction::kReadBroadcastDistributionTable, {}); }

Bytes EncodeReadBdtAck(const std::vector<BdtEntry>& table) {
  Bytes payload;
  payload.reserve(table.size() * kBdtEntrySize);
  for (const BdtEntry& entry : table) {
    AppendBipAddress(payload, entry.address);
    AppendBigEndian(payload, entry.mask, 4);
  }
  return EncodeBvlc(BvlcFunction::kReadBroadcastDistributionTableAck, payload);
}

Bytes EncodeReadFdt() { return EncodeBvlc(BvlcFunction::kReadForeignDeviceTable, {}); }

Bytes EncodeReadFdtAck(const std::vector<FdtEntry>& table) {
  Bytes payload;
  payload.reserve(table.size() * kFdtEntrySize);
  for (const FdtEntry& entry : table) {
    AppendBipAddress(payload, entry.address);
    AppendBigEndian(payload, entry.time_to_live, 2);
    AppendBigEndian(payload, entry.remaining, 2);
  }
  return EncodeBvlc(BvlcFunction::kReadForeignDeviceTableAck, payload);
}

Decoded<bool> DecodeReadBdt(const std::uint8_t* data, std::size_t size) {
  return DecodeEmpty(data, size, BvlcFunction::kReadBroadcastDistributionTable,
                     "Read-Broadcast-Distribution-Table");
}

Decoded<bool> DecodeReadFdt(const std::uint8_t* data, std::size_t size) {
  return DecodeEmpty(data, size, BvlcFunction::kReadForeignDeviceTable, "Read-Foreign-Device-Table");
}

Decoded<std::vector<BdtEntry>> DecodeReadBdtAck(const std::uint8_t* data, std::size_t size) {
  return DecodeTable<BdtEntry>(data, size, BvlcFunction::kReadBroadcastDistributionTableAck,
                               "Read-Broadcast-Distribution-Table-Ack", kBdtEntrySize,
                               [](ByteReader& in, BdtEntry& entry) {
                                 std::uint64_t mask = 0;
                                 ReadBipAddress(in, entry.address);
                                 in.ReadUnsigned(4, mask);
                                 entry.mask = static_cast<std::uint32_t>(mask);
                               });
}

Decoded<std::vector<FdtEntry>> DecodeReadFdtAck(const std::uint8_t* data, std::size_t size) {
  return DecodeTable<FdtEntry>(data, size, BvlcFunction::kReadForeignDeviceTableAck,
                               "Read-Foreign-Device-Table-Ack", kFdtEntrySize,
                               [](ByteReader& in, FdtEntry& entry) {
                                 std::uint64_t time_to_live = 0;
                                 std::uint64_t remaining = 0;
                                 ReadBipAddress(in, entry.address);
                                 in.ReadUnsigned(2, time_to_live);
                                 in.ReadUnsigned(2, remaining);
                                 entry.time_to_live = static_cast<std::uint16_t>(time_to_live);
                                 entry.remaining = static_cast<std::uint16_t>(remaining);
                               });
}

}  // namespace bacnet
