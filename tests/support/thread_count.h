#pragma once

#include <dirent.h>

#include <chrono>
#include <cstddef>
#include <thread>

#include "wait_until.h"

// Threads of this process as the kernel lists them. A joined thread may stay
// listed for a moment until the kernel has released it, so a count taken
// earlier can only be too high, never too low.
inline std::size_t ThreadCount() {
  std::size_t count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// The count once the runtime's own helper threads run: some (ThreadSanitizer's)
// start with the process's first thread, so a probe is started and joined
// first, and awaited until the kernel no longer lists it.
inline std::size_t SettledThreadCount() {
  std::size_t with_probe = 0;
  std::thread probe([&] { with_probe = ThreadCount(); });
  probe.join();
  WaitUntil([&] { return ThreadCount() < with_probe; }, std::chrono::seconds(1));
  return ThreadCount();
}
