#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;

// A test's subscriber through libmosquitto (on its own network thread):
// connects to 127.0.0.1:`port`, subscribes to `filter` at QoS 1 and keeps
// what arrives. A `persistent` session outlives a broker restart: messages
// published while it was away reach it after it is back.
class MqttSubscriber {
 public:
  struct Received {
    std::string topic;
    std::string payload;
    bool retained = false;
    std::chrono::steady_clock::time_point arrived;
  };

  MqttSubscriber(std::uint16_t port, const std::string& filter, bool persistent = false,
                 const std::string& client_id = "test-subscriber");
  ~MqttSubscriber();
  MqttSubscriber(const MqttSubscriber&) = delete;
  MqttSubscriber& operator=(const MqttSubscriber&) = delete;

  std::vector<Received> Messages() const;
  // Waits until `count` messages have arrived (10 s at most); true if they did.
  bool WaitFor(std::size_t count) const;
  // Waits until a message with this topic and payload has arrived.
  bool WaitFor(const std::string& topic, const std::string& payload) const;

 private:
  void Close();
  static void OnConnect(mosquitto*, void* self, int reason);
  static void OnSubscribe(mosquitto*, void* self, int, int, const int*);
  static void OnMessage(mosquitto*, void* self, const struct mosquitto_message* message);

  std::string filter_;
  mosquitto* handle_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<Received> messages_;
  bool subscribed_ = false;
};
