#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bacnet/codec/bvlc.h"
#include "bacnet/codec/byte_reader.h"
#include "bacnet/codec/decoded.h"
#include "bacnet/codec/types.h"

// The foreign-device messages between a device and a BBMD (ASHRAE 135
// Annex J.2 and J.5): BVLC-Result, Register-Foreign-Device,
// Distribute-Broadcast-To-Network and the Forwarded-NPDU a BBMD sends on.
// Whole datagrams in, whole datagrams out.
namespace bacnet {

enum class BvlcResultCode : std::uint16_t {
  kSuccessfulCompletion = 0x0000,
  kWriteBdtNak = 0x0010,
  kReadBdtNak = 0x0020,
  kRegisterForeignDeviceNak = 0x0030,
  kReadFdtNak = 0x0040,
  kDeleteFdtEntryNak = 0x0050,
  kDistributeBroadcastToNetworkNak = 0x0060,
};

// Where a forwarded broadcast came from; host byte order.
struct BipAddress {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
};

struct ForwardedNpdu {
  BipAddress origin;
  const std::uint8_t* npdu = nullptr;
  std::size_t npdu_size = 0;
};

// The six octets of a B/IP address: IPv4 address, then UDP port.
constexpr std::size_t kBipAddressSize = 6;
void AppendBipAddress(Bytes& out, BipAddress address);
bool ReadBipAddress(ByteReader& in, BipAddress& address);
// The header of a datagram that must carry this function, named in the failure.
Decoded<BvlcHeader> DecodeBvlcOf(const std::uint8_t* data, std::size_t size, BvlcFunction function,
                                 const char* name);

Bytes EncodeBvlcResult(BvlcResultCode code);
Bytes EncodeRegisterForeignDevice(std::uint16_t time_to_live_seconds);
Bytes EncodeDistributeBroadcastToNetwork(const Bytes& npdu);
Bytes EncodeForwardedNpdu(BipAddress origin, const Bytes& npdu);

// A result code outside the table above is refused.
Decoded<BvlcResultCode> DecodeBvlcResult(const std::uint8_t* data, std::size_t size);
// The time-to-live in seconds.
Decoded<std::uint16_t> DecodeRegisterForeignDevice(const std::uint8_t* data, std::size_t size);
// The NPDU to distribute, pointing into data.
Decoded<BvlcFrame> DecodeDistributeBroadcastToNetwork(const std::uint8_t* data, std::size_t size);
Decoded<ForwardedNpdu> DecodeForwardedNpdu(const std::uint8_t* data, std::size_t size);

// "successful-completion", "register-foreign-device-nak"...
std::string BvlcResultName(BvlcResultCode code);

}  // namespace bacnet
