#pragma once

#include <cstddef>
#include <cstring>

// Bytes that a round writes into its record in the same step as its stamp
// and snapshot: the values of a complete pass, or a whole cached record.
template <typename Data>
class RecordPatch {
 public:
  static RecordPatch Whole(const unsigned char* bytes) { return RecordPatch(0, bytes, sizeof(Data)); }
  static RecordPatch Values(const void* values, std::size_t length) {
    return RecordPatch(offsetof(Data, values), values, length);
  }

  void ApplyTo(Data& record) const {
    std::memcpy(reinterpret_cast<unsigned char*>(&record) + offset_, bytes_, length_);
  }

 private:
  RecordPatch(std::size_t offset, const void* bytes, std::size_t length) : offset_(offset), length_(length) {
    std::memcpy(bytes_, bytes, length);
  }

  std::size_t offset_;
  std::size_t length_;
  unsigned char bytes_[sizeof(Data)];
};
