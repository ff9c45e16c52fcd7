#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace loophost {

// systemd's notify protocol: state datagrams ("READY=1", "STATUS=...") to the
// socket $NOTIFY_SOCKET names (a path, or "@name" in the abstract namespace).
// Without that variable, or with another, nothing is sent.
class ServiceNotifier {
 public:
  // Reads $NOTIFY_SOCKET and, when its $WATCHDOG_PID is this process (or
  // unset), $WATCHDOG_USEC.
  static ServiceNotifier FromEnvironment();
  explicit ServiceNotifier(std::string socket_name,
                           std::optional<std::chrono::microseconds> watchdog = std::nullopt);

  // Sends STATE (newline-separated assignments); false when not sent.
  bool Send(const std::string& state) const;
  bool Enabled() const { return !socket_name_.empty(); }
  // The watchdog interval the service manager expects pings within.
  std::optional<std::chrono::microseconds> Watchdog() const { return watchdog_; }

 private:
  std::string socket_name_;
  std::optional<std::chrono::microseconds> watchdog_;
};

// "RELOADING=1\nMONOTONIC_USEC=N": the reload's start, on CLOCK_MONOTONIC.
std::string ReloadingState();

}  // namespace loophost
