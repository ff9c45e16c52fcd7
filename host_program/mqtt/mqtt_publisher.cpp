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

// What a message's packet grows with.
std::size_t SizeOf(const MqttMessage& message) { return message.topic.size() + message.payload.size(); }

// Rounds up, so 0.3 ms left becomes 1 and not 0, with which poll would return at once and spin
// until the time came. A span already past gives 0, and the cap of 60000 keeps the cast to int in
// range.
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
  // Only after the join in Stop(), since the client thread polls and reads this descriptor.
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

// May be called again, as the destructor does: the second call finds the thread already joined.
// The flag is set before the wake-up, so the woken thread sees it in Stopping().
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

// Each counter is read on its own, so while the client thread runs the values need not belong to
// one instant.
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
      ConnectionLost("no answer from the broker within " + std::to_string(limits_.connect_timeout.count()) +
                     " ms");
    } else {
      Wait(connect_deadline_ - now);
    }
  }
  Finish();
}

// Tells whether Run may end. Once a stop is requested, it holds out for the queue, then for
// everything in flight, then for the answer to "offline", so that "offline" follows the last
// message. The deadline, set on the first call after the request, cuts any of these short.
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
  // Without a session but with messages queued the loop keeps trying to reconnect until the
  // deadline. After "offline" is sent, only its own acknowledgement counts.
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

// The message is moved only after the session took it, so on failure the caller still has it whole
// to queue again or to name in a warning.
bool MqttPublisher::Hand(MqttMessage& message, bool status, int& error) {
  publishing_ = true;
  early_reason_.reset();
  const std::optional<int> id = connection_->Publish(message, settings_.qos, error);
  publishing_ = false;
  if (!id) return false;
  ++counters_.published;
  in_flight_.emplace(*id, InFlight{std::move(message), status});
  // The entry did not exist while the library was being called, so an acknowledgement that came
  // then is applied now; otherwise the message would stay in flight and keep its place in
  // waiting_.
  if (early_reason_) Acknowledged(*id, *early_reason_);
  return true;
}

void MqttPublisher::Connect() {
  // Set before the attempt, so the time spent reading the password and opening the connection
  // counts towards the limit.
  connect_deadline_ = Clock::now() + limits_.connect_timeout;
  try {
    // Read anew for each attempt, so a changed password file takes effect at the next reconnect. A
    // failure to read it that throws a runtime_error counts as a failed attempt and is retried
    // like one.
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
  if (suspect_) Judge(true);
  if (!TellReturn() && counters_.connections == 1)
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

bool MqttPublisher::TellReturn() {
  std::size_t waiting = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting = queue_.size();
  }
  return told_outage_.Release(Priority::kInfo,
                              "MQTT broker %s reached again after %llu failed attempts: %zu "
                              "messages that waited are sent",
                              broker_.c_str(), static_cast<unsigned long long>(failed_attempts_), waiting);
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
  const bool suspected = counters_.connected && SuspectTheMessages();
  connection_.reset();
  counters_.connected = false;
  {
    // What was in flight goes again first, in its order.
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = in_flight_.rbegin(); it != in_flight_.rend(); ++it)
      if (!it->second.status) queue_.push_front(std::move(it->second.message));
  }
  in_flight_.clear();
  if (suspected) {
    if (!untold_) untold_ = problem;
  } else {
    if (suspect_) Judge(false);
    TellLoss(problem);
  }
  next_attempt_ = Clock::now() + reconnect_.Next();
}

void MqttPublisher::TellLoss(const std::string& problem) {
  const std::string text = untold_ ? *untold_ : problem;
  untold_.reset();
  told_outage_.Complain(Priority::kWarning,
                        "MQTT broker %s: %s; messages wait in the queue (%zu at most) until it "
                        "is reached again",
                        broker_.c_str(), text.c_str(), limits_.capacity);
}

std::size_t MqttPublisher::MessagesInFlight() const {
  return static_cast<std::size_t>(std::count_if(in_flight_.begin(), in_flight_.end(),
                                                [](const auto& entry) { return !entry.second.status; }));
}

bool MqttPublisher::SuspectTheMessages() {
  const std::size_t count = MessagesInFlight();
  if (count == 0) return false;
  if (probing_ == 0 || count > 1) {
    // What was in flight goes again first: one at a time.
    probing_ = count;
    return true;
  }
  const auto alone = std::find_if(in_flight_.begin(), in_flight_.end(),
                                  [](const auto& entry) { return !entry.second.status; });
  suspect_ = std::move(alone->second.message);
  in_flight_.erase(alone);
  return true;
}

void MqttPublisher::Judge(bool convicted) {
  MqttMessage message = std::move(*suspect_);
  suspect_.reset();
  if (!convicted) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_front(std::move(message));
    return;
  }
  too_large_ = std::min(too_large_, SizeOf(message));
  untold_.reset();  // the message was why
  Drop(message);
}

void MqttPublisher::Drop(const MqttMessage& message) {
  if (probing_ > 0) --probing_;
  Settle(false);
  told_closed_on_.Complain(Priority::kWarning,
                           "the MQTT broker %s closed the connection on a message to %s (%zu bytes; larger "
                           "than it takes?): it is lost and counted, and so are further ones as large",
                           broker_.c_str(), message.topic.c_str(), message.payload.size());
}

void MqttPublisher::HandOver() {
  if (untold_ && probing_ == 0) {
    // Every message that was in flight went through: they did not close the session.
    TellLoss("");
    TellReturn();
  }
  while (in_flight_.size() < limits_.in_flight && (probing_ == 0 || MessagesInFlight() == 0)) {
    MqttMessage message;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) return;
      message = std::move(queue_.front());
      queue_.pop_front();
    }
    if (SizeOf(message) >= too_large_) {
      Drop(message);
      continue;
    }
    if (too_large_ != SIZE_MAX && SizeOf(message) > largest_taken_) {
      // Between the largest the broker took and the smallest it closed a session on: alone.
      if (MessagesInFlight() > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_front(std::move(message));
        return;
      }
      probing_ = std::max<std::size_t>(probing_, 1);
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
    if (probing_ > 0) --probing_;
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
  if (!done.status && probing_ > 0) --probing_;
  if (done.status && done.message.payload == StatusMessage("", false).payload) offline_acknowledged_ = true;
  if (reason < kFirstRefusal) {
    ++counters_.acknowledged;
    largest_taken_ = std::max(largest_taken_, SizeOf(done.message));
    if (!done.status) Settle(true);
    return;
  }
  if (done.status)
    ++counters_.dropped;
  else
    Settle(false);
  told_refused_.Complain(
      Priority::kWarning,
      "the MQTT broker %s refuses messages to %s: %s (check its ACL for %s/#); they are lost "
      "and counted",
      broker_.c_str(), done.message.topic.c_str(), mosquitto_reason_string(reason),
      settings_.topic_prefix.c_str());
}

// Call it without mutex_ held, once for each message that Publish let in: a second call would let
// the queue grow past its capacity.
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
    fds[1] = {connection_->Socket(), static_cast<short>(POLLIN | (connection_->WantsWrite() ? POLLOUT : 0)),
              0};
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
    if (suspect_) ++unsent;
    waiting_ = 0;
  }
  in_flight_.clear();
  suspect_.reset();
  counters_.dropped += unsent;
  if (connection_ && counters_.connected) connection_->Disconnect(!offline_acknowledged_);
  connection_.reset();
  counters_.connected = false;
  if (unsent > 0)
    Tell(Priority::kError, "MQTT broker %s: %zu messages could not be sent before the stop (%lld ms)",
         broker_.c_str(), unsent, static_cast<long long>(limits_.stop_limit.count()));
}

}  // namespace loophost
