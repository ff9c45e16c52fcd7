#pragma once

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
  };
  explicit StoreError(const std::string& what, Kind kind = Kind::kFailed)
      : std::runtime_error(what), kind_(kind) {}
  bool Busy() const { return kind_ == Kind::kBusy; }
  bool Unavailable() const { return kind_ == Kind::kUnavailable; }

 private:
  Kind kind_;
};

}  // namespace loophost
