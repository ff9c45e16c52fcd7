// bacnet_sim: the simulated field device as a command.
#include <signal.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "sim_options.h"
#include "simulated_field_device.h"

namespace {

// Blocked before the device thread starts, so only the waiting below sees them.
sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

// Returns at a stop signal or, if seconds is given, when that time runs out. The signals must
// already be blocked, or their default action would end the process before the device is stopped.
void WaitForStop(const sigset_t& signals, const std::optional<double>& seconds) {
  if (!seconds) {
    int received = 0;
    sigwait(&signals, &received);
    return;
  }
  // Splits the duration for timespec: 2.5 gives tv_sec 2 and tv_nsec 500000000.
  const double whole = std::floor(*seconds);
  timespec timeout{};
  timeout.tv_sec = static_cast<std::time_t>(whole);
  timeout.tv_nsec = static_cast<long>((*seconds - whole) * 1e9);
  // Expiry reports EAGAIN and a stop signal returns its number; both end the loop. Only an
  // interruption by another handled signal repeats the wait.
  while (sigtimedwait(&signals, nullptr, &timeout) < 0 && errno == EINTR) {
  }
}

}  // namespace

// Exits with 2 for unusable options, 1 when the device throws, and 0 otherwise. Version wins if
// help is asked for as well.
int main(int argc, char** argv) {
  const bacnet::Decoded<bacnet::SimOptions> options =
      bacnet::ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::cerr << "bacnet_sim: " << options.error() << "\n(bacnet_sim --help tells the options)\n";
    return 2;
  }
  if (options->version) {
    std::cout << "bacnet_sim " << ZELK_VERSION << "\n";
    return 0;
  }
  if (options->help) {
    std::cout << bacnet::SimUsage();
    return 0;
  }
  const sigset_t signals = StopSignals();
  // A new thread inherits its creator's mask, so this has to come before Start().
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    bacnet::SimulatedFieldDevice device(options->config);
    device.Start();
    // std::endl flushes, so a program reading through a pipe gets the address while the device is
    // still running.
    std::cout << "bacnet_sim listening on " << device.Address() << " (device "
              << options->config.device_instance << ")" << std::endl;
    WaitForStop(signals, options->duration_seconds);
    device.Stop();
  } catch (const std::exception& error) {
    std::cerr << "bacnet_sim: " << error.what() << std::endl;
    return 1;
  }
  return 0;
}
