#include "host_program/run/device_teardown.h"

#include <algorithm>
#include <thread>

namespace loophost {
namespace {

constexpr std::size_t kMaxTeardownThreads = 64;
// Fewer devices than this per thread are not worth a thread.
constexpr std::size_t kDevicesPerThread = 64;

}  // namespace

void DestroyDevices(std::vector<DevicePtr>& devices) {
  const std::size_t threads = std::min(kMaxTeardownThreads, devices.size() / kDevicesPerThread);
  if (threads <= 1) {
    while (!devices.empty()) devices.pop_back();
    return;
  }
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < threads; ++t)
    workers.emplace_back([&devices, t, threads] {
      for (std::size_t i = t; i < devices.size(); i += threads) devices[i].reset();
    });
  for (std::thread& worker : workers) worker.join();
  devices.clear();
}

}  // namespace loophost
