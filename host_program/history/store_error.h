#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace loophost {

// A history store's failure, with what trying the same work again may bring.
class StoreError : public std::runtime_error {
 public:
  enum class Kind {
    kFailed,       // the work itself was refused
    kBusy,         // another connection holds the lock: may succeed soon
    kUnavailable,  // the database server is out of reach or went away: may succeed once it is back
    kRefused,      // one entry's data was refused: the others may be written without it
    kFull,         // the disk (or the server's) is full: may succeed once room is made
  };
  explicit StoreError(const std::string& what, Kind kind = Kind::kFailed,
                      std::optional<std::size_t> entry = std::nullopt)
      : std::runtime_error(what), kind_(kind), entry_(entry) {}
  bool Busy() const { return kind_ == Kind::kBusy; }
  bool Unavailable() const { return kind_ == Kind::kUnavailable; }
  bool Refused() const { return kind_ == Kind::kRefused; }
  bool Full() const { return kind_ == Kind::kFull; }
  // Of a refusal: the entry refused, counted from 0 at Begin, when the
  // store knows it (else it is the entry being added).
  std::optional<std::size_t> Entry() const { return entry_; }

 private:
  Kind kind_;
  std::optional<std::size_t> entry_;
};

}  // namespace loophost
