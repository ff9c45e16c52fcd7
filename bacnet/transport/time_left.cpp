#include "bacnet/transport/time_left.h"

namespace bacnet {

std::optional<timespec> TimeLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return std::nullopt;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  return timespec{
      static_cast<std::time_t>(seconds.count()),
      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
}

}  // namespace bacnet
