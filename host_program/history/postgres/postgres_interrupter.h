#pragma once

#include <mutex>

namespace loophost {

// Cuts, from another thread, the connection a store's thread waits on: a
// server that holds a lock or stops answering (also SIGSTOPped, also over a
// Unix socket, where no TCP timeout helps) then fails the waiting call at
// once as a broken connection. It holds a duplicate of the connection's
// socket, so the socket it shuts down is always the connection's, never a
// number the process has given to another file since.
//
// libpq 15's PQcancel is not used for this: it waits without bound for the
// server to close the cancel request's connection, which a stopped server
// never does. The server ends the abandoned statement itself
// (statement_timeout, lock_timeout) or when it finds the connection gone.
class PgInterrupter {
 public:
  PgInterrupter() = default;
  ~PgInterrupter();
  PgInterrupter(const PgInterrupter&) = delete;
  PgInterrupter& operator=(const PgInterrupter&) = delete;

  // The socket a connection now uses (after an interruption: shut at once).
  void Watch(int socket);
  void Forget();
  // Shuts the watched socket and every one watched after.
  void Interrupt();
  bool Interrupted() const;

 private:
  // Guards socket_ and interrupted_: Interrupt comes from another thread.
  mutable std::mutex mutex_;
  int socket_ = -1;  // the duplicate
  bool interrupted_ = false;
};

}  // namespace loophost
