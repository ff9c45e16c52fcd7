#include "bacnet/transport/shared_udp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "bacnet/transport/posix_udp_transport.h"

namespace bacnet {

SharedUdpSocket::SharedUdpSocket(const Endpoint& local) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(local.address);
  address.sin_port = htons(local.port);
  socklen_t size = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // The reason is taken before close, which may overwrite errno. A constructor that throws gets
    // no destructor call, so the descriptor is closed here.
    const std::string reason = std::strerror(errno);
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("cannot bind UDP " + local.ToString() + ": " + reason);
  }
  // getsockname has put the port the system chose into address when local.port was 0.
  local_ = Endpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

SharedUdpSocket::~SharedUdpSocket() { ::close(fd_); }

std::unique_ptr<UdpTransport> SharedUdpSocket::Use(std::shared_ptr<const ExchangeStop> stop,
                                                   std::string& error) const {
  // Each use owns a descriptor of its own of the same socket.
  const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  return AdoptBoundUdpSocket(copy, error, std::move(stop), true);
}

}  // namespace bacnet
