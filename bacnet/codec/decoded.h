#pragma once

#include <optional>
#include <string>
#include <utility>

namespace bacnet {

// A decoder's result: the value, or why the bytes were refused.
template <typename T>
class Decoded {
 public:
  static Decoded Ok(T value) { return Decoded(std::move(value), {}); }
  static Decoded Fail(std::string why) { return Decoded(std::nullopt, std::move(why)); }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const T& value() const { return *value_; }
  const T* operator->() const { return &*value_; }
  const std::string& error() const { return error_; }

  // Passes a failure of another type on.
  template <typename U>
  static Decoded From(const Decoded<U>& failed) {
    return Fail(failed.error());
  }

 private:
  Decoded(std::optional<T> value, std::string error) : value_(std::move(value)), error_(std::move(error)) {}
  std::optional<T> value_;
  std::string error_;
};

}  // namespace bacnet
