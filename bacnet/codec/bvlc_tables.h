#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bacnet/codec/bvlc_control.h"
#include "bacnet/codec/decoded.h"
#include "bacnet/codec/types.h"

// A BBMD's two tables as its peers read them (ASHRAE 135 Annex J.2.2 to
// J.2.8): Read-Broadcast-Distribution-Table and Read-Foreign-Device-Table,
// and their acknowledgements. Whole datagrams in, whole datagrams out.
namespace bacnet {

// A BBMD a broadcast is distributed to, with its broadcast distribution mask.
struct BdtEntry {
  BipAddress address;
  std::uint32_t mask = 0xFFFFFFFF;  // all ones: the BBMD itself receives the forwarded messages
};

// A registered foreign device: the time-to-live it asked for, and the seconds
// left before the BBMD drops it (the 30 s grace included).
struct FdtEntry {
  BipAddress address;
  std::uint16_t time_to_live = 0;
  std::uint16_t remaining = 0;
};

Bytes EncodeReadBdt();
Bytes EncodeReadBdtAck(const std::vector<BdtEntry>& table);
Bytes EncodeReadFdt();
Bytes EncodeReadFdtAck(const std::vector<FdtEntry>& table);

// The requests carry nothing after the header; anything more is refused.
Decoded<bool> DecodeReadBdt(const std::uint8_t* data, std::size_t size);
Decoded<bool> DecodeReadFdt(const std::uint8_t* data, std::size_t size);
// A payload that is not a whole number of entries is refused.
Decoded<std::vector<BdtEntry>> DecodeReadBdtAck(const std::uint8_t* data, std::size_t size);
Decoded<std::vector<FdtEntry>> DecodeReadFdtAck(const std::uint8_t* data, std::size_t size);

}  // namespace bacnet
