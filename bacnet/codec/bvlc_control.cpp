#include "bacnet/codec/bvlc_control.h"

namespace bacnet {
namespace {

// High octet first, whatever the host's byte order: 0x1234 gives 12 34.
Bytes BigEndian16(std::uint16_t value) {
  return Bytes{static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Exactly two octets of payload.
Decoded<std::uint16_t> Payload16(const std::uint8_t* data, std::size_t size, BvlcFunction function,
                                 const char* name) {
  const Decoded<BvlcHeader> header = DecodeBvlcOf(data, size, function, name);
  if (!header) return Decoded<std::uint16_t>::From(header);
  if (header->payload_size != 2)
    return Decoded<std::uint16_t>::Fail(std::string(name) + " of " + std::to_string(header->payload_size) +
                                        " octets, not 2");
  return Decoded<std::uint16_t>::Ok(
      static_cast<std::uint16_t>((header->payload[0] << 8) | header->payload[1]));
}

}  // namespace

void AppendBipAddress(Bytes& out, BipAddress address) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(address.address >> shift));
  const Bytes port = BigEndian16(address.port);
  out.insert(out.end(), port.begin(), port.end());
}

bool ReadBipAddress(ByteReader& in, BipAddress& address) {
  std::uint64_t ip = 0;
  std::uint64_t port = 0;
  if (!in.ReadUnsigned(4, ip) || !in.ReadUnsigned(2, port)) return false;
  address = BipAddress{static_cast<std::uint32_t>(ip), static_cast<std::uint16_t>(port)};
  return true;
}

Decoded<BvlcHeader> DecodeBvlcOf(const std::uint8_t* data, std::size_t size, BvlcFunction function,
                                 const char* name) {
  Decoded<BvlcHeader> header = DecodeBvlcHeader(data, size);
  if (header && header->function != static_cast<std::uint8_t>(function))
    return Decoded<BvlcHeader>::Fail(std::string("not a ") + name);
  return header;
}

Bytes EncodeBvlcResult(BvlcResultCode code) {
  // A register-foreign-device-nak, 0x0030, becomes the six octets 81 00 00 06 00 30.
  return EncodeBvlc(BvlcFunction::kResult, BigEndian16(static_cast<std::uint16_t>(code)));
}

Bytes EncodeRegisterForeignDevice(std::uint16_t time_to_live_seconds) {
  return EncodeBvlc(BvlcFunction::kRegisterForeignDevice, BigEndian16(time_to_live_seconds));
}

Bytes EncodeDistributeBroadcastToNetwork(const Bytes& npdu) {
  // An empty npdu is encoded as a bare header, which DecodeDistributeBroadcastToNetwork refuses.
  return EncodeBvlc(BvlcFunction::kDistributeBroadcastToNetwork, npdu);
}

Bytes EncodeForwardedNpdu(BipAddress origin, const Bytes& npdu) {
  Bytes payload;
  payload.reserve(kBipAddressSize + npdu.size());
  AppendBipAddress(payload, origin);
  payload.insert(payload.end(), npdu.begin(), npdu.end());
  return EncodeBvlc(BvlcFunction::kForwardedNpdu, payload);
}

Decoded<BvlcResultCode> DecodeBvlcResult(const std::uint8_t* data, std::size_t size) {
  const Decoded<std::uint16_t> raw = Payload16(data, size, BvlcFunction::kResult, "BVLC-Result");
  if (!raw) return Decoded<BvlcResultCode>::From(raw);
  const auto code = static_cast<BvlcResultCode>(raw.value());
  // The known codes are the multiples of 0x10 from 0 to 0x60, so 0x0035 fails on the remainder and
  // 0x0070 on the limit. A new code in BvlcResultCode beyond that range needs this test changed as
  // well.
  if (raw.value() > 0x0060 || raw.value() % 0x10 != 0)
    return Decoded<BvlcResultCode>::Fail("unknown BVLC-Result code " + std::to_string(raw.value()));
  return Decoded<BvlcResultCode>::Ok(code);
}

Decoded<std::uint16_t> DecodeRegisterForeignDevice(const std::uint8_t* data, std::size_t size) {
  return Payload16(data, size, BvlcFunction::kRegisterForeignDevice, "Register-Foreign-Device");
}

Decoded<BvlcFrame> DecodeDistributeBroadcastToNetwork(const std::uint8_t* data, std::size_t size) {
  const Decoded<BvlcHeader> header = DecodeBvlcOf(data, size, BvlcFunction::kDistributeBroadcastToNetwork,
                                                  "Distribute-Broadcast-To-Network");
  if (!header) return Decoded<BvlcFrame>::From(header);
  if (header->payload_size == 0)
    return Decoded<BvlcFrame>::Fail("Distribute-Broadcast-To-Network without an NPDU");
  return Decoded<BvlcFrame>::Ok(
      BvlcFrame{BvlcFunction::kDistributeBroadcastToNetwork, header->payload, header->payload_size});
}

Decoded<ForwardedNpdu> DecodeForwardedNpdu(const std::uint8_t* data, std::size_t size) {
  const Decoded<BvlcHeader> header = DecodeBvlcOf(data, size, BvlcFunction::kForwardedNpdu, "Forwarded-NPDU");
  if (!header) return Decoded<ForwardedNpdu>::From(header);
  ByteReader in(header->payload, header->payload_size);
  BipAddress origin;
  if (!ReadBipAddress(in, origin) || in.AtEnd())
    return Decoded<ForwardedNpdu>::Fail("Forwarded-NPDU without its origin and NPDU");
  return Decoded<ForwardedNpdu>::Ok(ForwardedNpdu{origin, in.Position(), in.Remaining()});
}

std::string BvlcResultName(BvlcResultCode code) {
  switch (code) {
    case BvlcResultCode::kSuccessfulCompletion: return "successful-completion";
    case BvlcResultCode::kWriteBdtNak: return "write-broadcast-distribution-table-nak";
    case BvlcResultCode::kReadBdtNak: return "read-broadcast-distribution-table-nak";
    case BvlcResultCode::kRegisterForeignDeviceNak: return "register-foreign-device-nak";
    case BvlcResultCode::kReadFdtNak: return "read-foreign-device-table-nak";
    case BvlcResultCode::kDeleteFdtEntryNak: return "delete-foreign-device-table-entry-nak";
    case BvlcResultCode::kDistributeBroadcastToNetworkNak: return "distribute-broadcast-to-network-nak";
  }
  return "result " + std::to_string(static_cast<unsigned>(code));
}

}  // namespace bacnet
