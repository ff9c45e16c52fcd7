#include "host_program/log/backoff.h"

#include <algorithm>

namespace loophost {

Backoff::Backoff(std::chrono::milliseconds first, std::chrono::milliseconds longest)
    : first_(first), longest_(longest) {}

std::chrono::milliseconds Backoff::Next() {
  last_ = last_ ? std::min(*last_ * 2, longest_) : first_;
  return *last_;
}

void Backoff::Reset() { last_.reset(); }

}  // namespace loophost
