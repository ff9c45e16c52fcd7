/*
 * Sends and receives IPv4 datagrams over one bound UDP socket. OpenUdpTransport makes and binds
 * the socket, then hands the descriptor to the transport, which closes it when destroyed. A
 * receive alternates between a poll bounded by the deadline and a read that does not block, until
 * a datagram comes or the time is up.
 */
#include "posix_udp_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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
  PosixUdpTransport(int fd, Endpoint local) : fd_(fd), local_(local) {}
  ~PosixUdpTransport() override { ::close(fd_); }
  PosixUdpTransport(const PosixUdpTransport&) = delete;
  PosixUdpTransport& operator=(const PosixUdpTransport&) = delete;

  bool SendTo(const Endpoint& to, const Bytes& datagram, std::string& error) override {
    const sockaddr_in address = ToSockaddr(to);
    const ssize_t sent = ::sendto(fd_, datagram.data(), datagram.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // errno has a meaning only when sendto returned -1, so a short count gets a text of its own.
    if (sent < 0 || static_cast<std::size_t>(sent) != datagram.size()) {
      error = sent < 0 ? std::strerror(errno) : "datagram cut short";
      return false;
    }
    return true;
  }

  std::optional<Datagram> ReceiveUntil(std::chrono::steady_clock::time_point deadline) override {
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      // Rounded up, so the poll does not end before the deadline: 0.4 ms left gives 1, where
      // rounding down would give 0 and end the wait early. A deadline already past gives 0, which
      // still takes a datagram that is queued.
      const long long left =
          deadline > now ? std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count() : 0;
      pollfd waiting{fd_, POLLIN, 0};
      // poll takes an int, so a longer wait is cut to INT_MAX milliseconds and the loop polls
      // again for the rest.
      const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
      if (ready > 0) {
        std::optional<Datagram> datagram = ReadOne();
        if (datagram) return datagram;
      } else if (ready < 0 && errno != EINTR) {
        return std::nullopt;
      }
      // Reached after a timeout, a signal or a read that gave nothing; with time left, the loop
      // works out the wait anew.
      if (left == 0) return std::nullopt;
    }
  }

  Endpoint LocalEndpoint() const override { return local_; }

 private:
  // Errors (an ICMP report, say) are consumed and count as nothing read.
  std::optional<Datagram> ReadOne() {
    Datagram datagram;
    datagram.bytes.resize(kReceiveBuffer);
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    // A readable socket may still have nothing to give, for instance after a bad checksum;
    // MSG_DONTWAIT keeps such a read from blocking past the deadline.
    const ssize_t got = ::recvfrom(fd_, datagram.bytes.data(), datagram.bytes.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &from_size);
    if (got < 0 || from_size != sizeof from || from.sin_family != AF_INET) return std::nullopt;
    datagram.bytes.resize(static_cast<std::size_t>(got));
    datagram.from = FromSockaddr(from);
    return datagram;
  }

  int fd_;
  Endpoint local_;
};

}  // namespace

std::unique_ptr<UdpTransport> OpenUdpTransport(const Endpoint& local, std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  sockaddr_in address = ToSockaddr(local);
  socklen_t size = sizeof address;
  // getsockname overwrites address with what was really bound, so port 0 becomes the port the
  // system chose.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixUdpTransport>(fd, FromSockaddr(address));
}

}  // namespace bacnet
