#pragma once

#include <dirent.h>

#include <cstddef>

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
