#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "bacnet/codec/decoded.h"
#include "bacnet/codec/types.h"

// Device discovery (ASHRAE 135 clauses 16.9 and 16.10): Who-Is and I-Am.
namespace bacnet {

struct WhoIsRange {
  std::uint32_t low = 0;
  std::uint32_t high = kMaxInstance;
  bool Contains(std::uint32_t instance) const { return instance >= low && instance <= high; }
};

struct IAm {
  std::uint32_t device_instance = 0;
  std::uint32_t max_apdu = 1476;
  std::uint32_t segmentation = 3;  // no-segmentation
  std::uint32_t vendor_id = 0;
};

// Whole APDUs; no range asks every device.
Bytes EncodeWhoIs(std::optional<WhoIsRange> range);
Bytes EncodeIAm(const IAm& i_am);

// Service parameters, after the APDU header.
Decoded<WhoIsRange> DecodeWhoIs(const std::uint8_t* data, std::size_t size);
Decoded<IAm> DecodeIAm(const std::uint8_t* data, std::size_t size);

}  // namespace bacnet
