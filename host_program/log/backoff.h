#pragma once

#include <chrono>
#include <optional>

namespace loophost {

// The pauses between attempts to reach something out of reach (a database
// server, a broker): `first` after the first failure, twice the last one
// after each further failure, `longest` at most.
class Backoff {
 public:
  static constexpr std::chrono::milliseconds kFirst{100};
  static constexpr std::chrono::milliseconds kLongest{5000};

  explicit Backoff(std::chrono::milliseconds first = kFirst, std::chrono::milliseconds longest = kLongest);
  // The pause after one more failure.
  std::chrono::milliseconds Next();
  // Reached again: the next failure pauses `first` again.
  void Reset();

 private:
  std::chrono::milliseconds first_;
  std::chrono::milliseconds longest_;
  std::optional<std::chrono::milliseconds> last_;  // none since the last reset
};

}  // namespace loophost
