#include "host_program/mqtt/mqtt_publisher.h"

#include <mosquitto.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "host_program/log/host_message.h"
#include "host_program/mqtt/mqtt_messages.h"

namespace loophost {
namespace {

using Clock = std::chrono::steady_clock;

// How long a connected session sleeps at most between keep-alive checks.
constexpr std::chrono::milliseconds kIdleWait(1000);
// A reason code of 0x80 or more is a refusal.
constexpr int kFirstRefusal = 0x80;
// Accepted sessions lost in a row with one message in flight before it is
// given up (a 3.1.1 broker closes the connection on one larger than it takes).
constexpr int kLossesToGiveUp = 3;

int Milliseconds(Clock::duration span) {
  const auto count = std::chrono::ceil<std::chrono::milliseconds>(span).count();
  return static_cast<int>(std::clamp<decltype(count)>(count, 0, 60000));
}

}  // namespace

MqttPublisher::MqttPublisher(MqttSettings settings, MqttCounters& counters, Limits limits)
    : settings_(std::move(settings)),
      limits_(limits),
      broker_(settings_.broker),
      counters_(counters),
      reconnect_(limits_.reconnect_first, limits_.reconnect_longest),
      mqtt311_(settings_.protocol == MqttProtocol::kV311),
      protocol_settled_(settings_.protocol != MqttProtocol::kAuto) {
  counters_.in_use = true;
  if (!settings_.tls && !settings_.password_file.empty())
    Tell(Priority::kWarning,
         "MQTT broker %s: the password of mqtt.password_file goes over the network in clear; "
         "use mqtts:// unless the network is trusted",
         broker_.c_str());
  InitMqttLibrary();
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  thread_ = std::thread(&MqttPublisher::Run, this);
}

MqttPublisher::~MqttPublisher() {
  Stop();
  close(wake_fd_);
}

void MqttPublisher::Publish(MqttMessage message) {
  bool full = false;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_requested_) {
      ++counters_.dropped;
      return;
    }
    if (waiting_ >= limits_.capacity) {
      ++counters_.dropped;
      full = true;
    } else {
      wake = queue_.empty();
      queue_.push_back(std::move(message));
      ++waiting_;
    }
  }
  if (wake) {
    const std::uint64_t one = 1;
    if (write(wake_fd_, &one, sizeof one) < 0) {
      // The counter is full: the client thread has wake-ups enough.
    }
  }
  if (full)
    told_full_.Complain(Priority::kWarning,
                        "the MQTT queue is full (%zu messages waiting for the broker): further "
                        "messages are lost and counted",
                        limits_.capacity);
}

void MqttPublisher::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_requested_ = true;
  }
  const std::uint64_t one = 1;
  if (write(wake_fd_, &one, sizeof one) < 0) {
    // The counter is full: the client thread wakes all the same.
  }
  if (thread_.joinable()) thread_.join();
}

MqttPublisher::Counts MqttPublisher::Take() const {
  Counts counts;
  counts.published = counters_.published;
  counts.acknowledged = counters_.acknowledged;
  counts.dropped = counters_.dropped;
  counts.connections = counters_.connections;
  counts.failed_connects = counters_.failed_connects;
  counts.connected = counters_.connected;
  return counts;
}

void MqttPublisher::Run() {
  // A write to a socket the broker closed fails with EPIPE instead of ending the process.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  for (;;) {
    if (Stopping()) break;
    const Clock::time_point now = Clock::now();
    if (!connection_) {
      if (now >= next_attempt_)
        Connect();
      else
        Wait(next_attempt_ - now);
      continue;
    }
    if (counters_.connected) {
      HandOver();
      Wait(kIdleWait);
    } else if (now >= connect_deadline_) {
      ConnectionLost("no answer from the broker within " +
                     std::to_string(limits_.connect_timeout.count()) + " ms");
    } else {
      Wait(connect_deadline_ - now);
    }
  }
  Finish();
}

bool MqttPublisher::Stopping() {
  bool nothing_waits = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stop_requested_) return false;
    nothing_waits = queue_.empty();
  }
  const Clock::time_point now = Clock::now();
  if (!stop_deadline_) stop_deadline_ = now + limits_.stop_limit;
  if (now >= *stop_deadline_) return true;
  if (!nothing_waits || (counters_.connected && !in_flight_.empty() && !offline_sent_)) return false;
  // Without a session the broker has published the will, or never heard of us.
  if (!counters_.connected) return true;
  if (!offline_sent_) {
    offline_sent_ = true;
    SendStatus(false);
  }
  return offline_acknowledged_;
}

void MqttPublisher::SendStatus(bool online) {
  MqttMessage message = StatusMessage(settings_.topic_prefix, online);
  int error = 0;
  Hand(message, true, error);
}

bool MqttPublisher::Hand(MqttMessage& message, bool status, int& error) {
  publishing_ = true;
  early_reason_.reset();
  const std::optional<int> id = connection_->Publish(message, settings_.qos, error);
  publishing_ = false;
  if (!id) return false;
  ++counters_.published;
  in_flight_.emplace(*id, InFlight{std::move(message), status});
  if (early_reason_) Acknowledged(*id, *early_reason_);
  return true;
}

void MqttPublisher::Connect() {
  connect_deadline_ = Clock::now() + limits_.connect_timeout;
  try {
    const std::string password =
        settings_.password_file.empty() ? std::string() : ReadPasswordFile(settings_.password_file);
    connection_ = std::make_unique<MqttConnection>(
        settings_, password, mqtt311_,
        // Nothing is published within libmosquitto's callback, which holds its locks.
        MqttConnection::Callbacks{[this](int reason) { accepted_ = reason == 0; },
                                  [this](int id, int reason) { Acknowledged(id, reason); }});
  } catch (const std::runtime_error& error) {
    ConnectionLost(error.what());
  }
}

void MqttPublisher::Accepted() {
  counters_.connected = true;
  ++counters_.connections;
  std::size_t waiting = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting = queue_.size();
  }
  if (!told_outage_.Release(Priority::kInfo,
                            "MQTT broker %s reached again after %llu failed attempts: %zu "
                            "messages that waited are sent",
                            broker_.c_str(), static_cast<unsigned long long>(failed_attempts_), waiting) &&
      counters_.connections == 1)
    Tell(Priority::kInfo, "MQTT broker %s connected, client id \"%s\"", broker_.c_str(),
         settings_.client_id.c_str());
  protocol_settled_ = true;
  if (mqtt311_ && counters_.connections == 1) {
    if (settings_.protocol == MqttProtocol::kV311)
      Tell(Priority::kInfo,
           "MQTT broker %s is spoken to in MQTT 3.1.1 (mqtt.protocol): refused messages and its "
           "size limit cannot be told",
           broker_.c_str());
    else
      Tell(Priority::kWarning,
           "MQTT broker %s speaks MQTT 3.1.1 only: refused messages and its size limit cannot be told",
           broker_.c_str());
  }
  failed_attempts_ = 0;
  reconnect_.Reset();
  offline_sent_ = false;
  offline_acknowledged_ = false;
  SendStatus(true);
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): a copy, as the header says
void MqttPublisher::ConnectionLost(std::string problem) {
  accepted_ = false;
  if (!protocol_settled_) {
    // An older broker: tried again at once in 3.1.1; a 3.1.1 attempt that
    // fails otherwise leaves the next one to MQTT 5 again.
    const bool fall_back = !mqtt311_ && connection_ && connection_->RefusedVersion();
    mqtt311_ = fall_back;
    if (fall_back) {
      connection_.reset();
      next_attempt_ = Clock::now();
      return;
    }
  }
  if (!counters_.connected) {
    ++failed_attempts_;
    ++counters_.failed_connects;
  }
  if (counters_.connected) GiveUpOnAPoisonMessage();
  connection_.reset();
  counters_.connected = false;
  {
    // What was in flight goes again first, in its order.
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = in_flight_.rbegin(); it != in_flight_.rend(); ++it)
      if (!it->second.status) queue_.push_front(std::move(it->second.message));
  }
  in_flight_.clear();
  told_outage_.Complain(Priority::kWarning,
                        "MQTT broker %s: %s; messages wait in the queue (%zu at most) until it "
                        "is reached again",
                        broker_.c_str(), problem.c_str(), limits_.capacity);
  next_attempt_ = Clock::now() + reconnect_.Next();
}

void MqttPublisher::GiveUpOnAPoisonMessage() {
  const auto oldest = std::find_if(in_flight_.begin(), in_flight_.end(),
                                   [](const auto& entry) { return !entry.second.status; });
  if (oldest == in_flight_.end()) {
    lost_with_.reset();
    losses_with_it_ = 0;
    return;
  }
  const MqttMessage& message = oldest->second.message;
  const bool again = lost_with_ && lost_with_->topic == message.topic && lost_with_->payload == message.payload;
  losses_with_it_ = again ? losses_with_it_ + 1 : 1;
  lost_with_ = message;
  if (losses_with_it_ < kLossesToGiveUp) return;
  told_poison_.Complain(Priority::kWarning,
                        "the MQTT broker %s closed the connection %d times in a row with a message to %s (%zu "
                        "bytes) in flight (larger than it takes?): it is lost and counted, and so are further ones",
                        broker_.c_str(), kLossesToGiveUp, message.topic.c_str(), message.payload.size());
  in_flight_.erase(oldest);
  Settle(false);
  lost_with_.reset();
  losses_with_it_ = 0;
}

void MqttPublisher::HandOver() {
  while (in_flight_.size() < limits_.in_flight) {
    MqttMessage message;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) return;
      message = std::move(queue_.front());
      queue_.pop_front();
    }
    int error = 0;
    if (Hand(message, false, error)) continue;
    if (error == MOSQ_ERR_NO_CONN || error == MOSQ_ERR_CONN_LOST || error == MOSQ_ERR_ERRNO ||
        error == MOSQ_ERR_NOMEM) {
      // The session is going: the message waits for the next one.
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_front(std::move(message));
      return;
    }
    Settle(false);
    told_too_large_.Complain(Priority::kWarning,
                             "the MQTT broker %s cannot take a message to %s (%zu bytes): %s; it is lost and "
                             "counted, and so are further ones",
                             broker_.c_str(), message.topic.c_str(), message.payload.size(),
                             MqttErrorText(error).c_str());
  }
}

void MqttPublisher::Acknowledged(int message_id, int reason) {
  const auto found = in_flight_.find(message_id);
  if (found == in_flight_.end()) {
    // QoS 0 is written, and acknowledged, before the publishing call returns.
    if (publishing_) early_reason_ = reason;
    return;
  }
  const InFlight done = std::move(found->second);
  in_flight_.erase(found);
  if (done.status && done.message.payload == StatusMessage("", false).payload)
    offline_acknowledged_ = true;
  if (reason < kFirstRefusal) {
    ++counters_.acknowledged;
    if (!done.status) Settle(true);
    return;
  }
  if (done.status)
    ++counters_.dropped;
  else
    Settle(false);
  told_refused_.Complain(Priority::kWarning,
                         "the MQTT broker %s refuses messages to %s: %s (check its ACL for %s/#); they are lost "
                         "and counted",
                         broker_.c_str(), done.message.topic.c_str(), mosquitto_reason_string(reason),
                         settings_.topic_prefix.c_str());
}

void MqttPublisher::Settle(bool delivered) {
  if (!delivered) ++counters_.dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  --waiting_;
}

void MqttPublisher::Wait(Clock::duration limit) {
  if (stop_deadline_) limit = std::min(limit, *stop_deadline_ - Clock::now());
  pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {-1, 0, 0}};
  nfds_t count = 1;
  if (connection_ && connection_->Socket() >= 0) {
    fds[1] = {connection_->Socket(), static_cast<short>(POLLIN | (connection_->WantsWrite() ? POLLOUT : 0)), 0};
    count = 2;
  }
  const int ready = poll(fds, count, Milliseconds(limit));
  if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
    std::uint64_t wakeups = 0;
    if (read(wake_fd_, &wakeups, sizeof wakeups) < 0) {
      // Another read took them: nothing is lost.
    }
  }
  if (!connection_) return;
  const bool readable = ready > 0 && count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  const bool writable = ready > 0 && count == 2 && (fds[1].revents & POLLOUT) != 0;
  if (!connection_->Service(readable, writable)) {
    ConnectionLost(connection_->Problem());
  } else if (accepted_) {
    accepted_ = false;
    Accepted();
  }
}

void MqttPublisher::Finish() {
  std::size_t unsent = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    unsent = queue_.size();
    queue_.clear();
    for (const auto& [id, flight] : in_flight_)
      if (!flight.status) ++unsent;
    waiting_ = 0;
  }
  in_flight_.clear();
  counters_.dropped += unsent;
  if (connection_ && counters_.connected) connection_->Disconnect(!offline_acknowledged_);
  connection_.reset();
  counters_.connected = false;
  if (unsent > 0)
    Tell(Priority::kError, "MQTT broker %s: %zu messages could not be sent before the stop (%lld ms)",
         broker_.c_str(), unsent, static_cast<long long>(limits_.stop_limit.count()));
}

}  // namespace loophost
