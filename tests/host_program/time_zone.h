#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

// The process's zone set to `zone` for a scope, and the old one back after.
class TimeZoneScope {
 public:
  explicit TimeZoneScope(const char* zone) {
    if (const char* saved = std::getenv("TZ")) saved_ = saved;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZoneScope() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  TimeZoneScope(const TimeZoneScope&) = delete;
  TimeZoneScope& operator=(const TimeZoneScope&) = delete;

 private:
  std::optional<std::string> saved_;
};
