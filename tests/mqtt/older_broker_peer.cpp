#include "older_broker_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace loophost {
namespace {

constexpr int kPollMs = 20;         // how soon the serving thread sees the stop
constexpr int kReadLimitMs = 2000;  // a CONNECT arrives at once, or never

// Reads `count` more bytes into `bytes` within the limit.
bool ReadMore(int fd, std::string& bytes, std::size_t count) {
  for (int waited = 0; count > 0 && waited < kReadLimitMs; waited += kPollMs) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, kPollMs) <= 0) continue;
    char buffer[64];
    const ssize_t got = read(fd, buffer, std::min(count, sizeof buffer));
    if (got <= 0) return false;
    bytes.append(buffer, static_cast<std::size_t>(got));
    count -= static_cast<std::size_t>(got);
  }
  return count == 0;
}

// The protocol level of the CONNECT that opens a connection, or -1.
int ConnectLevel(int fd) {
  std::string bytes;
  if (!ReadMore(fd, bytes, 1) || bytes[0] != '\x10') return -1;
  do {  // the remaining length, 7 bits a byte
    if (bytes.size() > 5 || !ReadMore(fd, bytes, 1)) return -1;
  } while ((bytes.back() & 0x80) != 0);
  const std::size_t name_at = bytes.size();
  if (!ReadMore(fd, bytes, 7) || bytes.compare(name_at, 6, std::string("\0\4MQTT", 6)) != 0) return -1;
  return static_cast<unsigned char>(bytes.back());
}

void Write(int fd, const char (&bytes)[5]) {
  if (write(fd, bytes, 4) != 4) {
    // The client went: it tells its own story.
  }
}

}  // namespace

OlderBrokerPeer::OlderBrokerPeer(Refusal refusal)
    : refusal_(refusal), thread_([this] { Serve(); }, [this] { stop_ = true; }) {}

OlderBrokerPeer::~OlderBrokerPeer() {
  thread_.Join();
  for (const int fd : open_) close(fd);
}

std::string OlderBrokerPeer::Uri() const { return "mqtt://127.0.0.1:" + std::to_string(listener_.Port()); }

std::vector<int> OlderBrokerPeer::Levels() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return levels_;
}

void OlderBrokerPeer::Serve() {
  while (!stop_) {
    pollfd ready{listener_.Fd(), POLLIN, 0};
    if (poll(&ready, 1, kPollMs) <= 0) continue;
    const int connection = accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) Answer(connection);
  }
}

void OlderBrokerPeer::Answer(int connection) {
  const int level = ConnectLevel(connection);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    levels_.push_back(level);
  }
  if (level != 4) {
    if (refusal_ == Refusal::kConnack) Write(connection, "\x20\x02\x00\x01");
    close(connection);
    return;
  }
  Write(connection, "\x20\x02\x00\x00");
  std::string first_packet;
  if (!closed_one_ && ReadMore(connection, first_packet, 1)) {
    closed_one_ = true;
    close(connection);
    return;
  }
  open_.push_back(connection);
}

}  // namespace loophost
