#include "bacnet/transport/posix_udp_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bacnet/transport/time_left.h"

namespace bacnet {
namespace {

// Datagrams thrown away by one system call.
constexpr unsigned kDiscardBatch = 32;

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

  std::optional<Arrival> ReceiveInto(ReceiveBuffer& buffer,
                                     std::chrono::steady_clock::time_point deadline) override {
    for (;;) {
      const std::optional<timespec> wait = TimeLeft(deadline);
      if (!wait) return std::nullopt;
      pollfd waiting[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      const int ready = ::ppoll(waiting, wake_fd_ < 0 ? 1 : 2, &*wait, nullptr);
      if (ready < 0 && errno != EINTR) return std::nullopt;
      if (ready > 0 && waiting[1].revents != 0) return std::nullopt;
      if (ready > 0 && waiting[0].revents != 0) {
        const std::optional<Arrival> arrival = ReadOne(buffer);
        if (arrival) return arrival;
      }
    }
  }

  std::optional<Arrival> ReceiveQueuedInto(ReceiveBuffer& buffer) override {
    return ReadOne(buffer);
  }

  unsigned DiscardQueued(unsigned limit) override {
    // Empty buffers: each datagram is taken off the queue, cut to nothing.
    mmsghdr messages[kDiscardBatch] = {};
    unsigned discarded = 0;
    while (discarded < limit) {
      const unsigned batch = std::min(kDiscardBatch, limit - discarded);
      const int got = ::recvmmsg(fd_, messages, batch, MSG_DONTWAIT, nullptr);
      if (got <= 0) break;
      discarded += static_cast<unsigned>(got);
      if (static_cast<unsigned>(got) < batch) break;
    }
    return discarded;
  }

  Endpoint LocalEndpoint() const override { return local_; }

 private:
  // Errors (an ICMP report, say) are consumed and count as nothing read.
  std::optional<Arrival> ReadOne(ReceiveBuffer& buffer) {
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &from_size);
    if (got < 0 || from_size != sizeof from || from.sin_family != AF_INET) return std::nullopt;
    return Arrival{FromSockaddr(from), static_cast<std::size_t>(got)};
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
