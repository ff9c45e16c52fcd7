#include "host_program/process/service_notifier.h"

#include <systemd/sd-daemon.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace loophost {

namespace {

// A path or an abstract name ("@name"): the sockets a service manager gives.
bool IsNotifySocket(const char* name) {
  return name != nullptr && (name[0] == '/' || name[0] == '@') && name[1] != '\0';
}

}  // namespace

ServiceNotifier ServiceNotifier::FromEnvironment() {
  if (!IsNotifySocket(std::getenv("NOTIFY_SOCKET"))) return ServiceNotifier(false, std::nullopt);
  std::uint64_t usec = 0;
  // Negative for a value that is no interval, 0 without one or for another process.
  if (sd_watchdog_enabled(0, &usec) <= 0) return ServiceNotifier(true, std::nullopt);
  return ServiceNotifier(true, std::chrono::microseconds(usec));
}

ServiceNotifier::ServiceNotifier(std::optional<std::chrono::microseconds> watchdog)
    : ServiceNotifier(true, watchdog) {}

ServiceNotifier::ServiceNotifier(bool enabled, std::optional<std::chrono::microseconds> watchdog)
    : enabled_(enabled), watchdog_(enabled ? watchdog : std::nullopt) {}

bool ServiceNotifier::Send(const std::string& state) const {
  // sd_notify reads $NOTIFY_SOCKET itself.
  return enabled_ && sd_notify(0, state.c_str()) > 0;
}

std::string ReloadingState() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long usec = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  return "RELOADING=1\nMONOTONIC_USEC=" + std::to_string(usec);
}

}  // namespace loophost
