#pragma once

#include <chrono>
#include <thread>

// Polls `holds` until it is true or `limit` has passed; true when it held.
// Only the deadline bounds the wait: the pause between polls just spares
// the processor (pass a longer one where a poll is costly, e.g. a database).
template <typename Predicate>
bool WaitUntil(Predicate&& holds, std::chrono::steady_clock::duration limit,
               std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return holds();
    std::this_thread::sleep_for(poll);
  }
  return true;
}
