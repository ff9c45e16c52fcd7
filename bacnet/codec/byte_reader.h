#pragma once

#include <cstddef>
#include <cstdint>

namespace bacnet {

// Bounds-checked big-endian reading of a received buffer: every read either
// succeeds or leaves the reader failed, never touching bytes past the end.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Remaining() const { return size_ - offset_; }
  bool AtEnd() const { return offset_ == size_; }
  const std::uint8_t* Position() const { return data_ + offset_; }

  bool ReadU8(std::uint8_t& out) {
    if (Remaining() < 1) return false;
    out = data_[offset_++];
    return true;
  }
  bool PeekU8(std::uint8_t& out) const {
    if (Remaining() < 1) return false;
    out = data_[offset_];
    return true;
  }
  // An unsigned big-endian number of 1 to 8 octets.
  bool ReadUnsigned(std::size_t octets, std::uint64_t& out) {
    if (octets < 1 || octets > 8 || Remaining() < octets) return false;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < octets; ++i) value = (value << 8) | data_[offset_ + i];
    offset_ += octets;
    out = value;
    return true;
  }
  bool Skip(std::size_t octets) {
    if (Remaining() < octets) return false;
    offset_ += octets;
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

}  // namespace bacnet
