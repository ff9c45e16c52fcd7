#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

// Takes a fuzz input apart front to back; past its end every read gives zeros.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
  std::uint32_t U32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | Byte();
    return value;
  }
  // At most `count` bytes.
  std::string Bytes(std::size_t count) {
    const std::size_t taken = count < Remaining() ? count : Remaining();
    std::string bytes(reinterpret_cast<const char*>(data_ + offset_), taken);
    offset_ += taken;
    return bytes;
  }
  std::string Rest() { return Bytes(Remaining()); }
  std::size_t Remaining() const { return size_ - offset_; }
  const std::uint8_t* Position() const { return data_ + offset_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

// A broken property of the code under test: tell it and stop, so that
// libFuzzer keeps the input and the replay fails.
#define FUZZ_CHECK(condition, ...)                                                       \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, __VA_ARGS__);                                                 \
      std::fputc('\n', stderr);                                                          \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

// Log lines of the code under test would swamp the fuzzer's own output.
inline void DiscardStandardOutput() { std::cout.rdbuf(nullptr); }
