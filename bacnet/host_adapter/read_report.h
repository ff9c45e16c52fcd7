#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace bacnet {

// How one ReadProperty ended, for a host's health counters.
enum class ReadOutcome {
  kValue,
  kTimeout,
  kError,
  kReject,
  kAbort,
  kMalformed,    // only malformed datagrams came from the peer within the wait
  kSendFailure,  // includes a bad peer address and a socket that cannot be bound
  kStopped,      // the host stopped its exchanges
};

struct ReadReport {
  ReadOutcome outcome = ReadOutcome::kTimeout;
  unsigned retries = 0;  // sends after the first
  unsigned skipped = 0;  // datagrams that did not answer the request (stale, foreign, malformed)
  std::chrono::steady_clock::duration waited{};  // from the first send to the end
};

using ReadObserver = std::function<void(const ReadReport&)>;

}  // namespace bacnet
