/*
 * Keeps a close-on-exec duplicate of a connection's socket under a mutex; shutting the duplicate
 * down ends traffic on the connection's own descriptor too, as both refer to one socket.
 */
#include "host_program/history/postgres/postgres_interrupter.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loophost {

PgInterrupter::~PgInterrupter() { Forget(); }

void PgInterrupter::Watch(int socket) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (socket_ >= 0) close(socket_);
  socket_ = socket < 0 ? -1 : fcntl(socket, F_DUPFD_CLOEXEC, 0);
  if (interrupted_ && socket_ >= 0) shutdown(socket_, SHUT_RDWR);
}

void PgInterrupter::Forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Closes only the duplicate; the connection's own descriptor stays open.
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
}

void PgInterrupter::Interrupt() {
  std::lock_guard<std::mutex> lock(mutex_);
  interrupted_ = true;
  if (socket_ >= 0) shutdown(socket_, SHUT_RDWR);
}

bool PgInterrupter::Interrupted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return interrupted_;
}

}  // namespace loophost
