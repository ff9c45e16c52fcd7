#include "mqtt_subscriber.h"

#include <mosquitto.h>

#include <stdexcept>

#include "wait_until.h"

namespace {

constexpr std::chrono::seconds kLimit(10);

}  // namespace

MqttSubscriber::MqttSubscriber(std::uint16_t port, const std::string& filter, bool persistent,
                               const std::string& client_id)
    : filter_(filter) {
  mosquitto_lib_init();
  handle_ = mosquitto_new(client_id.c_str(), !persistent, this);
  if (!handle_) throw std::runtime_error("mosquitto_new failed");
  mosquitto_connect_callback_set(handle_, &OnConnect);
  mosquitto_subscribe_callback_set(handle_, &OnSubscribe);
  mosquitto_message_callback_set(handle_, &OnMessage);
  mosquitto_reconnect_delay_set(handle_, 1, 1, false);
  mosquitto_int_option(handle_, MOSQ_OPT_TCP_NODELAY, 1);
  if (mosquitto_connect(handle_, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS ||
      mosquitto_loop_start(handle_) != MOSQ_ERR_SUCCESS) {
    mosquitto_destroy(handle_);
    throw std::runtime_error("the subscriber cannot connect to port " + std::to_string(port));
  }
  if (!WaitUntil(
          [this] {
            std::lock_guard<std::mutex> lock(mutex_);
            return subscribed_;
          },
          kLimit)) {
    Close();
    throw std::runtime_error("the subscriber was not subscribed to " + filter);
  }
}

MqttSubscriber::~MqttSubscriber() { Close(); }

void MqttSubscriber::Close() {
  // The network thread ends by itself once disconnected (within the 1 s
  // reconnect delay if the broker is gone); cancelling it could leave a lock held.
  mosquitto_disconnect(handle_);
  mosquitto_loop_stop(handle_, false);
  mosquitto_destroy(handle_);
}

// Subscribing from the connect callback repeats the subscription after each successful reconnect,
// not just the first time.
void MqttSubscriber::OnConnect(mosquitto* handle, void* self, int reason) {
  if (reason == 0)
    mosquitto_subscribe(handle, nullptr, static_cast<MqttSubscriber*>(self)->filter_.c_str(), 1);
}

void MqttSubscriber::OnSubscribe(mosquitto*, void* self, int, int, const int*) {
  auto& subscriber = *static_cast<MqttSubscriber*>(self);
  std::lock_guard<std::mutex> lock(subscriber.mutex_);
  subscriber.subscribed_ = true;
}

void MqttSubscriber::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto& subscriber = *static_cast<MqttSubscriber*>(self);
  std::lock_guard<std::mutex> lock(subscriber.mutex_);
  // The payload is built from its length, so zero bytes inside it are kept.
  subscriber.messages_.push_back(
      {message->topic, std::string(static_cast<const char*>(message->payload), message->payloadlen),
       message->retain, std::chrono::steady_clock::now()});
}

std::vector<MqttSubscriber::Received> MqttSubscriber::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

bool MqttSubscriber::WaitFor(std::size_t count) const {
  // Counts from the start of the subscription, not from this call.
  return WaitUntil([&] { return Messages().size() >= count; }, kLimit);
}

bool MqttSubscriber::WaitFor(const std::string& topic, const std::string& payload) const {
  return WaitUntil(
      [&] {
        for (const Received& message : Messages())
          if (message.topic == topic && message.payload == payload) return true;
        return false;
      },
      kLimit);
}
