#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

// What stopped a read, for callers that must word it their own way.
class RegularFileError : public std::runtime_error {
 public:
  enum class Reason { kCannotOpen, kCannotRead, kNotRegular, kTooLarge };
  RegularFileError(const std::string& what, Reason reason) : std::runtime_error(what), reason_(reason) {}
  Reason reason() const { return reason_; }

 private:
  Reason reason_;
};

// The whole text of a regular file of at most `max_bytes`. Opened without
// waiting, so a FIFO or a device at the path is refused at once instead of
// blocking or reading without end. Throws RegularFileError
// "PATH: cannot open: REASON", "PATH: cannot read: REASON",
// "PATH: not a regular file" or "PATH: larger than N bytes".
std::string ReadRegularFile(const std::string& path, std::size_t max_bytes);
