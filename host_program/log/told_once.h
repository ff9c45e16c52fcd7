#pragma once

#include <atomic>

#include "host_program/log/log_sink.h"

namespace loophost {

// A failure told once: at its first occurrence, then not again until it is
// released, which is told with one line (after collectd's c_complain_once
// and c_release). A complaint that is never released is told once for the
// run. From any thread.
class ToldOnce {
 public:
  // Tells the complaint unless one is told and not released; true when it told.
  bool Complain(Priority priority, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Tells the release when a complaint is told; true when it told.
  bool Release(Priority priority, const char* format, ...) __attribute__((format(printf, 3, 4)));

 private:
  std::atomic<bool> told_{false};
};

}  // namespace loophost
