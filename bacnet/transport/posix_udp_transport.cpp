#include "bacnet/transport/posix_udp_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstring>

namespace bacnet {
namespace {

// Larger than any BACnet/IP datagram, so an oversized one arrives cut and
// fails its BVLC length check.
constexpr std::size_t kReceiveBuffer = 2048;

sockaddr_in ToSockaddr(const Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(endpoint.address);
  address.sin_port = htons(endpoint.port);
  return address;
}

Endpoint FromSockaddr(const sockaddr_in& address) {
  return Endpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

class PosixUdpTransport final : public UdpTransport {
 public:
  PosixUdpTransport(int fd, Endpoint local, int wake_fd)
      : fd_(fd), local_(local), wake_fd_(wake_fd) {}
  ~PosixUdpTransport() override { ::close(fd_); }
  PosixUdpTransport(const PosixUdpTransport&) = delete;
  PosixUdpTransport& operator=(const PosixUdpTransport&) = delete;

  bool SendTo(const Endpoint& to, const Bytes& datagram, std::string& error) override {
    const sockaddr_in address = ToSockaddr(to);
    const ssize_t sent = ::sendto(fd_, datagram.data(), datagram.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent < 0 || static_cast<std::size_t>(sent) != datagram.size()) {
      error = sent < 0 ? std::strerror(errno) : "datagram cut short";
      return false;
    }
    return true;
  }

  std::optional<Datagram> ReceiveUntil(std::chrono::steady_clock::time_point deadline) override {
    for (;;) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return std::nullopt;
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
      const timespec wait{static_cast<std::time_t>(seconds.count()),
                          static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                left - seconds)
                                                .count())};
      pollfd waiting[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      const int ready = ::ppoll(waiting, wake_fd_ < 0 ? 1 : 2, &wait, nullptr);
      if (ready < 0 && errno != EINTR) return std::nullopt;
      if (ready > 0 && waiting[1].revents != 0) return std::nullopt;
      if (ready > 0 && waiting[0].revents != 0) {
        std::optional<Datagram> datagram = ReadOne();
        if (datagram) return datagram;
      }
    }
  }

  std::optional<Datagram> ReceiveQueued() override { return ReadOne(); }

  Endpoint LocalEndpoint() const override { return local_; }

 private:
  // Errors (an ICMP report, say) are consumed and count as nothing read.
  std::optional<Datagram> ReadOne() {
    Datagram datagram;
    datagram.bytes.resize(kReceiveBuffer);
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t got = ::recvfrom(fd_, datagram.bytes.data(), datagram.bytes.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &from_size);
    if (got < 0 || from_size != sizeof from || from.sin_family != AF_INET) return std::nullopt;
    datagram.bytes.resize(static_cast<std::size_t>(got));
    datagram.from = FromSockaddr(from);
    return datagram;
  }

  int fd_;
  Endpoint local_;
  int wake_fd_;
};

}  // namespace

std::unique_ptr<UdpTransport> OpenUdpTransport(const Endpoint& local, std::string& error,
                                               int wake_fd) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  sockaddr_in address = ToSockaddr(local);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixUdpTransport>(fd, FromSockaddr(address), wake_fd);
}

std::optional<std::uint32_t> RouteSourceAddress(const Endpoint& peer, std::string& error) {
  // Connecting a UDP socket sends nothing; it only makes the system choose
  // the route and with it the source address.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  const sockaddr_in to = ToSockaddr(peer);
  sockaddr_in address{};
  socklen_t size = sizeof address;
  std::optional<std::uint32_t> source;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    source = FromSockaddr(address).address;
  else
    error = std::strerror(errno);
  ::close(fd);
  return source;
}

}  // namespace bacnet

namespace bacnet {

std::unique_ptr<UdpTransport> AdoptBoundUdpSocket(int fd, std::string& error, int wake_fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      address.sin_family != AF_INET) {
    error = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixUdpTransport>(fd, FromSockaddr(address), wake_fd);
}

}  // namespace bacnet
