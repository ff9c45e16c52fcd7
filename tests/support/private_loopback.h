#pragma once

#include <unistd.h>

#include <string>

// A loopback address of this process's own, 127.X.Y.Z from its process id,
// for a test that releases a port and binds it again: the sockets of the
// tests running beside it, on 127.0.0.1, cannot take the port in between.
inline std::string PrivateLoopbackAddress() {
  const auto pid = static_cast<unsigned long>(getpid());
  return "127." + std::to_string(1 + (pid >> 16) % 254) + "." + std::to_string((pid >> 8) & 0xff) + "." +
         std::to_string(pid & 0xff);
}
