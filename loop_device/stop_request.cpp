#include "stop_request.h"

#include <cerrno>
#include <ctime>
#include <system_error>

StopRequest::StopRequest() {
  if (sem_init(&wakeup_, 0, 0) != 0) throw std::system_error(errno, std::generic_category(), "sem_init");
}

StopRequest::~StopRequest() { sem_destroy(&wakeup_); }

void StopRequest::Request() {
  requested_.store(true);
  sem_post(&wakeup_);
}

void StopRequest::SleepFor(std::chrono::milliseconds pause) {
  // The monotonic clock, as the steady sleep before it: a clock change
  // neither shortens nor stretches the pause.
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(pause);
  deadline.tv_sec += static_cast<time_t>(whole.count());
  deadline.tv_nsec += static_cast<long>(std::chrono::nanoseconds(pause - whole).count());
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (!Requested()) {
    if (sem_clockwait(&wakeup_, CLOCK_MONOTONIC, &deadline) == 0) continue;
    // A signal handled on this thread interrupts the wait, not the pause.
    if (errno != EINTR) return;
  }
}
