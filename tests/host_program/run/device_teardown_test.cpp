#include "host_program/run/device_teardown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "orv_socket_device.h"

namespace {

// Tells, when destroyed, on which thread it was.
class CountedDevice : public OrvSocketDevice {
 public:
  CountedDevice(std::atomic<int>& destroyed, std::mutex& mutex, std::set<std::thread::id>& threads)
      : destroyed_(destroyed), mutex_(mutex), threads_(threads) {}
  ~CountedDevice() override {
    ++destroyed_;
    // Destructors may run at the same time on several threads: the counter is atomic, but the set
    // needs the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.insert(std::this_thread::get_id());
  }
  int process_data(int, unsigned char*, int) override { return 0; }
  bool LoadFromCache(const unsigned char*, int) override { return false; }
  void RoundDone() override {}

 private:
  std::atomic<int>& destroyed_;
  std::mutex& mutex_;
  std::set<std::thread::id>& threads_;
};

TEST(DestroyDevices, DestroysEveryDeviceOnceWhateverTheCount) {
  for (const int count : {0, 1, 63, 200, 5000}) {
    SCOPED_TRACE(count);
    std::atomic<int> destroyed{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<loophost::DevicePtr> devices;
    for (int i = 0; i < count; ++i) devices.emplace_back(new CountedDevice(destroyed, mutex, threads));
    loophost::DestroyDevices(devices);
    EXPECT_TRUE(devices.empty());
    EXPECT_EQ(destroyed, count);
    // Many devices are destroyed from several threads, never this one.
    if (count >= 200) {
      EXPECT_GT(threads.size(), 1u);
      EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    }
  }
}

}  // namespace
