#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace loophost {

// systemd's notify protocol through libsystemd (sd_notify): state datagrams
// ("READY=1", "STATUS=...") to the socket $NOTIFY_SOCKET names (a path, or
// "@name" in the abstract namespace). Without that variable, or with
// another, nothing is sent.
class ServiceNotifier {
 public:
  // Enabled when $NOTIFY_SOCKET names a socket; the watchdog interval from
  // sd_watchdog_enabled ($WATCHDOG_USEC, for this process by $WATCHDOG_PID).
  static ServiceNotifier FromEnvironment();
  // Enabled, with this watchdog interval (a test's own; the socket is
  // still $NOTIFY_SOCKET's).
  explicit ServiceNotifier(std::optional<std::chrono::microseconds> watchdog = std::nullopt);

  // Sends STATE (newline-separated assignments); false when not sent.
  bool Send(const std::string& state) const;
  bool Enabled() const { return enabled_; }
  // The watchdog interval the service manager expects pings within.
  std::optional<std::chrono::microseconds> Watchdog() const { return watchdog_; }

 private:
  ServiceNotifier(bool enabled, std::optional<std::chrono::microseconds> watchdog);

  bool enabled_;
  std::optional<std::chrono::microseconds> watchdog_;
};

// "RELOADING=1\nMONOTONIC_USEC=N": the reload's start, on CLOCK_MONOTONIC.
std::string ReloadingState();

}  // namespace loophost
