#pragma once

#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "host_program/plugins/check_finding.h"

namespace loophost {

class StoppedBySignal : public std::runtime_error {
 public:
  explicit StoppedBySignal(int signal)
      : std::runtime_error(std::string("stopped by signal ") + std::to_string(signal) + " (" +
                           strsignal(signal) + ")"),
        signal_(signal) {}
  int Signal() const { return signal_; }

 private:
  int signal_;
};

// Runs `work` in a child process, so that a faulty plug-in (a crash, a
// hang, an entry point of another type) cannot take the caller down, and
// returns the findings the child made. When the child dies or outlives
// `limit`, a failed finding named `check` tells how. SIGINT or SIGTERM
// meanwhile ends the child and throws StoppedBySignal. Call it while the
// process has no other thread.
Findings FindingsInChild(const std::function<Findings()>& work, std::chrono::seconds limit,
                         const std::string& check);

}  // namespace loophost
