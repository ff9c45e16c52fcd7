#include "host_program/health/device_watch.h"

#include <ctime>

namespace loophost {
namespace {

// Failing devices named in the status line at most; the rest are counted.
constexpr std::size_t kNamedFailing = 5;

std::string ClockTime(double unix_seconds) {
  const std::time_t seconds = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  char text[16] = "";
  if (localtime_r(&seconds, &local) != nullptr) std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

const char* CauseOf(const DeviceHealth::Snapshot& device) {
  return device.last_failure ? CauseName(*device.last_failure) : "unknown";
}

std::string NameOf(const DeviceHealth::Snapshot& device, const std::string& peer) {
  return "device " + std::to_string(device.data_id) + " (" + device.model + ") at " + peer;
}

}  // namespace

DeviceState StateOf(const DeviceHealth::Snapshot& device) {
  // A read cut by the stop leaves no last failure: it is no fault of the device.
  if (device.consecutive_failed_passes > 0 && device.last_failure &&
      *device.last_failure != ReadFailure::kStopped)
    return DeviceState::kFailing;
  return device.rounds > 0 ? DeviceState::kDelivering : DeviceState::kStarting;
}

std::string DevicesStatusText(const std::vector<DeviceHealth::Snapshot>& devices) {
  std::size_t delivering = 0, starting = 0;
  std::vector<std::string> failing;
  double last_round = 0;
  for (const DeviceHealth::Snapshot& device : devices) {
    if (device.last_good_round > last_round) last_round = device.last_good_round;
    switch (StateOf(device)) {
      case DeviceState::kDelivering: ++delivering; break;
      case DeviceState::kStarting: ++starting; break;
      case DeviceState::kFailing:
        failing.push_back(std::to_string(device.data_id) + ": " + CauseOf(device));
        break;
    }
  }
  std::string text = std::to_string(devices.size()) + " devices: " + std::to_string(delivering) +
                     " delivering, " + std::to_string(failing.size()) + " failing";
  if (!failing.empty()) {
    text += " (";
    for (std::size_t at = 0; at < failing.size() && at < kNamedFailing; ++at)
      text += (at > 0 ? ", " : "") + failing[at];
    if (failing.size() > kNamedFailing)
      text += ", " + std::to_string(failing.size() - kNamedFailing) + " more";
    text += ")";
  }
  if (starting > 0) text += ", " + std::to_string(starting) + " starting";
  return text + "; " + (last_round > 0 ? "last round " + ClockTime(last_round) : "no round yet");
}

std::vector<DeviceNotice> DeviceWatch::See(const std::vector<DeviceHealth::Snapshot>& devices,
                                           const std::map<unsigned, std::string>& peers,
                                           Clock::time_point now) {
  std::vector<DeviceNotice> notices;
  std::map<unsigned, Followed> next;
  for (const DeviceHealth::Snapshot& device : devices) {
    const auto known = followed_.find(device.data_id);
    Followed followed = known == followed_.end() ? Followed() : known->second;
    const DeviceState state = StateOf(device);
    const auto peer = peers.find(device.data_id);
    const std::string address = peer == peers.end() ? "" : peer->second;
    const LogFields fields = {{kDataIdField, std::to_string(device.data_id)}, {kPeerField, address}};
    if (state == DeviceState::kFailing && !followed.warned) {
      if (!followed.last_warning || now - *followed.last_warning >= quiet_) {
        std::string text = NameOf(device, address) + " is failing: " + CauseOf(device);
        if (followed.untold > 0)
          text +=
              " (failed " + std::to_string(followed.untold) + " more times since the last warning, not told)";
        notices.push_back({Priority::kWarning, text, fields});
        followed.warned = true;
        followed.last_warning = now;
        followed.untold = 0;
      } else if (followed.state != DeviceState::kFailing) {
        ++followed.untold;
      }
    } else if (state == DeviceState::kDelivering && followed.warned) {
      notices.push_back({Priority::kInfo, NameOf(device, address) + " delivers again", fields});
      followed.warned = false;
    }
    followed.state = state;
    next.emplace(device.data_id, followed);
  }
  // Devices a reload removed are forgotten.
  followed_ = std::move(next);
  return notices;
}

}  // namespace loophost
