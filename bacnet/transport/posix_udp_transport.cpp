#include "bacnet/transport/posix_udp_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "bacnet/transport/poll_within.h"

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

// How far a receive timeout set earlier may be from what is left of a wait
// before it is set again: within it, a read costs no extra system call,
// and a wait ends at most this much (plus a timer tick) after its deadline.
constexpr std::chrono::milliseconds kTimeoutSlack(1);

class PosixUdpTransport final : public UdpTransport {
 public:
  // A socket others share (`shared`) must not be shut down by one user's
  // stop: its waits poll the stop's descriptor beside it instead.
  PosixUdpTransport(int fd, Endpoint local, std::shared_ptr<const ExchangeStop> stop, bool shared = false)
      : fd_(fd), local_(local), stop_(std::move(stop)), shared_(shared) {
    if (stop_ && !shared_) stop_->Watch(fd_);
  }
  ~PosixUdpTransport() override {
    if (stop_ && !shared_) stop_->Unwatch(fd_);
    ::close(fd_);
  }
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

  // One blocking receive per datagram, bounded by the socket's receive
  // timeout (a poll before each would cost a system call and a second look
  // at the queue); a stop ends it by shutting the socket's receiving side.
  std::optional<Arrival> ReceiveInto(ReceiveBuffer& buffer,
                                     std::chrono::steady_clock::time_point deadline) override {
    for (;;) {
      if (stop_ && stop_->Raised()) return std::nullopt;
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return ReadLate(buffer);
      late_reads_ = 0;
      if (shared_) {
        if (!PollFor(left)) continue;
        if (std::optional<Arrival> arrival = ReadOne(buffer, MSG_DONTWAIT)) return arrival;
        continue;
      }
      if (!LimitWait(left)) return std::nullopt;
      // Taken off the queue, a datagram is given even when the timer's tick
      // let it come a little after the deadline: dropped, it would be lost.
      if (std::optional<Arrival> arrival = ReadOne(buffer, 0)) return arrival;
    }
  }

  std::optional<Arrival> ReceiveQueuedInto(ReceiveBuffer& buffer) override {
    return ReadOne(buffer, MSG_DONTWAIT);
  }

  unsigned DiscardQueued(unsigned limit) override {
    // One octet of room for all: each datagram is taken off the queue, cut
    // short. (qemu-user takes an empty buffer for a datagram received.)
    std::uint8_t octet = 0;
    iovec room{&octet, 1};
    mmsghdr messages[kDiscardBatch] = {};
    for (mmsghdr& message : messages) {
      message.msg_hdr.msg_iov = &room;
      message.msg_hdr.msg_iovlen = 1;
    }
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
  // Errors (an ICMP report, say), a wait that timed out and a socket shut
  // down by a stop all count as nothing read.
  std::optional<Arrival> ReadOne(ReceiveBuffer& buffer, int flags) {
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t got =
        ::recvfrom(fd_, buffer.data(), buffer.size(), flags, reinterpret_cast<sockaddr*>(&from), &from_size);
    if (got < 0 || from_size != sizeof from || from.sin_family != AF_INET) return std::nullopt;
    return Arrival{FromSockaddr(from), static_cast<std::size_t>(got)};
  }

  // Past the deadline, what is queued without a wait: the reader may have
  // been descheduled while its reply came in time. Bounded in a row, so
  // datagrams arriving meanwhile cannot hold it.
  std::optional<Arrival> ReadLate(ReceiveBuffer& buffer) {
    if (late_reads_ >= kLateReadLimit) return std::nullopt;
    std::optional<Arrival> arrival = ReadOne(buffer, MSG_DONTWAIT);
    if (arrival) ++late_reads_;
    return arrival;
  }

  // Waits at most `left` for a datagram or the stop; true when one came.
  bool PollFor(std::chrono::steady_clock::duration left) {
    pollfd waiting[2] = {{fd_, POLLIN, 0}, {stop_ ? stop_->WakeFd() : -1, POLLIN, 0}};
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec wait{static_cast<std::time_t>(nanoseconds / 1000000000),
                        static_cast<long>(nanoseconds % 1000000000)};
    return PollWithin(waiting, stop_ ? 2 : 1, wait) > 0 && (waiting[0].revents & POLLIN) != 0;
  }

  // Sets the receive timeout to what is left, unless it is that already
  // within the slack; false when the socket refuses it.
  bool LimitWait(std::chrono::steady_clock::duration left) {
    const auto wanted =
        std::chrono::duration_cast<std::chrono::microseconds>(left) + std::chrono::microseconds(1);
    const auto off = wanted > receive_timeout_ ? wanted - receive_timeout_ : receive_timeout_ - wanted;
    if (receive_timeout_.count() > 0 && off <= kTimeoutSlack) return true;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wanted);
    const timeval timeout{static_cast<std::time_t>(seconds.count()),
                          static_cast<suseconds_t>((wanted - seconds).count())};
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) return false;
    receive_timeout_ = wanted;
    return true;
  }

  int fd_;
  Endpoint local_;
  const std::shared_ptr<const ExchangeStop> stop_;
  const bool shared_;
  std::chrono::microseconds receive_timeout_{0};  // 0: none set yet
  unsigned late_reads_ = 0;                       // taken past a deadline since the last wait
};

}  // namespace

std::unique_ptr<UdpTransport> OpenUdpTransport(const Endpoint& local, std::string& error,
                                               std::shared_ptr<const ExchangeStop> stop) {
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
  return std::make_unique<PosixUdpTransport>(fd, FromSockaddr(address), std::move(stop));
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

std::unique_ptr<UdpTransport> AdoptBoundUdpSocket(int fd, std::string& error,
                                                  std::shared_ptr<const ExchangeStop> stop, bool shared) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.sin_family != AF_INET) {
    error = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixUdpTransport>(fd, FromSockaddr(address), std::move(stop), shared);
}

}  // namespace bacnet
