#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

// A socket of `type` bound to 127.0.0.1, at a port the system chooses;
// listening when given a backlog.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(int type, int backlog = -1) : fd_(socket(AF_INET, type | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (backlog >= 0 && listen(fd_, backlog) != 0) ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (fd_ >= 0) close(fd_);
      throw std::runtime_error("cannot bind a socket on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackSocket() { close(fd_); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  int Fd() const { return fd_; }
  std::uint16_t Port() const { return port_; }

 private:
  const int fd_;
  std::uint16_t port_ = 0;
};

// A TCP socket listening on 127.0.0.1.
class LoopbackListener : public LoopbackSocket {
 public:
  explicit LoopbackListener(int backlog) : LoopbackSocket(SOCK_STREAM, backlog) {}
};
