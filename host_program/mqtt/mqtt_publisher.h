#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host_program/config/mqtt_settings.h"
#include "host_program/health/host_counters.h"
#include "host_program/log/backoff.h"
#include "host_program/log/told_once.h"
#include "host_program/mqtt/mqtt_connection.h"
#include "host_program/mqtt/mqtt_message.h"

namespace loophost {

// Publishes messages to the broker on one client thread of its own: the
// callers (device threads) only queue, and never wait for the broker.
// At connect "online" goes to "<prefix>/status" (retained); "offline" is the
// will, and is sent at a clean stop. A bounded queue holds what waits while
// the broker is away; a message in flight (QoS 1) stays until the broker
// acknowledges it, and goes again, in order, after a reconnect. A lost or
// refused connection is tried again after 100 ms, twice as long after each
// further failure, 5 s at most; the loss (with its reason) and the return
// are told on standard error, once an outage. A full queue refuses a message:
// counted (dropped) and told once; so is a message the broker refuses or
// finds too large. A session lost with messages in flight may have been
// closed on one of them (a 3.1.1 broker does so on one larger than it
// takes): they go again one at a time, and the loss is told only once it is
// not explained. One the broker closes the next session on, while it comes
// back at once, is dropped, and so is every later one at least as large;
// one larger than any it took then goes alone.
// Stop() sends what waits, then "offline", within about 5 s,
// tells what could not be sent and ends; a broker that does not answer
// holds it no longer. With the protocol "auto" a broker that refuses MQTT 5
// is tried at once in 3.1.1, which holds for the run once it is accepted.
class MqttPublisher {
 public:
  struct Limits {
    std::size_t capacity = 10000;  // messages waiting (queued or in flight) at most
    std::size_t in_flight = 100;   // handed to the session and not yet acknowledged, at most
    std::chrono::milliseconds reconnect_first = Backoff::kFirst;
    std::chrono::milliseconds reconnect_longest = Backoff::kLongest;
    std::chrono::milliseconds connect_timeout{10000};  // from connecting to the broker's answer
    std::chrono::milliseconds stop_limit{5000};
  };
  // A snapshot of the counters (MqttCounters has their meaning).
  struct Counts {
    std::uint64_t published = 0;
    std::uint64_t acknowledged = 0;
    std::uint64_t dropped = 0;
    std::uint64_t connections = 0;
    std::uint64_t failed_connects = 0;
    bool connected = false;
  };

  // Counts into `counters`, which must outlive it.
  MqttPublisher(MqttSettings settings, MqttCounters& counters)
      : MqttPublisher(std::move(settings), counters, Limits()) {}
  MqttPublisher(MqttSettings settings, MqttCounters& counters, Limits limits);
  ~MqttPublisher();  // Stop()
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  // From any thread; after Stop() the message is dropped.
  void Publish(MqttMessage message);
  void Stop();
  Counts Take() const;
  const MqttSettings& Settings() const { return settings_; }

 private:
  struct InFlight {
    MqttMessage message;
    bool status = false;  // "online"/"offline": sent afresh, never again
  };

  void Run();
  void Connect();
  void ConnectionLost(std::string problem);  // a copy: the connection holding it goes
  // A session the broker accepted was lost: true when a message in flight
  // may be why, which holds the loss untold while they go again one by one.
  bool SuspectTheMessages();
  // The broker took the session at the first attempt: the message that was
  // alone in flight at the loss is why, and is dropped. Without a session
  // the outage is real: it goes again.
  void Judge(bool convicted);
  // The loss told, the one held back if any; the return told, true when a loss was.
  void TellLoss(const std::string& problem);
  bool TellReturn();
  std::size_t MessagesInFlight() const;  // not counting the status messages
  // A message that closed a session, or as large as one: lost, counted and told once.
  void Drop(const MqttMessage& message);
  void Accepted();
  void HandOver();
  void SendStatus(bool online);
  // Hands a message to the session, keeping it in flight (it is moved from
  // then); false with the reason in `error` when the session refuses it.
  bool Hand(MqttMessage& message, bool status, int& error);
  void Acknowledged(int message_id, int reason);
  // A waiting message is done with: delivered, or lost and counted.
  void Settle(bool delivered);
  // Waits for the session's socket, the wake-up or the time left.
  void Wait(std::chrono::steady_clock::duration limit);
  bool Stopping();
  void Finish();

  const MqttSettings settings_;
  const Limits limits_;
  const std::string broker_;  // for messages: the URI as configured
  MqttCounters& counters_;

  mutable std::mutex mutex_;  // guards queue_, waiting_, stop_requested_ and told_full_
  std::deque<MqttMessage> queue_;
  std::size_t waiting_ = 0;  // queued or in flight
  bool stop_requested_ = false;
  ToldOnce told_full_;

  // The client thread's own.
  std::unique_ptr<MqttConnection> connection_;
  std::map<int, InFlight> in_flight_;
  std::chrono::steady_clock::time_point next_attempt_{};
  std::chrono::steady_clock::time_point connect_deadline_{};
  Backoff reconnect_;
  std::optional<std::chrono::steady_clock::time_point> stop_deadline_;
  bool accepted_ = false;            // the broker accepted the session; not yet acted on
  bool publishing_ = false;          // within Hand's call of the library
  std::optional<int> early_reason_;  // an acknowledgement that came within it
  bool offline_sent_ = false;
  bool offline_acknowledged_ = false;
  ToldOnce told_outage_;  // the broker lost, until it is reached again
  std::uint64_t failed_attempts_ = 0;
  ToldOnce told_refused_;
  ToldOnce told_too_large_;
  ToldOnce told_closed_on_;
  std::size_t probing_ = 0;             // messages at the queue's head to hand alone
  std::optional<MqttMessage> suspect_;  // alone in flight when the last session was lost
  std::optional<std::string> untold_;   // the loss, held while messages may explain it
  std::size_t too_large_ = SIZE_MAX;    // topic and payload: a message that closed a session
  std::size_t largest_taken_ = 0;       // the same, of one the broker acknowledged
  bool mqtt311_;                        // the version of the next attempt
  bool protocol_settled_;               // no more falling back

  int wake_fd_ = -1;  // an eventfd: a message queued, or the stop
  std::thread thread_;
};

}  // namespace loophost
