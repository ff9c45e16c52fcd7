#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host_program/config/mqtt_settings.h"
#include "host_program/mqtt/mqtt_message.h"

struct mosquitto;

namespace loophost {

// One MQTT 5 (or 3.1.1) session with the broker through libmosquitto: made for one
// connection attempt and dropped when it ends, so nothing of an old session
// lingers in the library. Driven only by its owner's thread (libmosquitto
// starts no thread of its own here); the callbacks run on that thread.
class MqttConnection {
 public:
  struct Callbacks {
    std::function<void(int reason)> connected;                     // the broker's answer; 0: accepted
    std::function<void(int message_id, int reason)> acknowledged;  // QoS 1: PUBACK; QoS 0: written
  };

  // Sets the session up and begins connecting without waiting (the name
  // lookup aside), in MQTT 3.1.1 when `mqtt311`, else MQTT 5. Throws
  // std::runtime_error with the reason when it cannot.
  MqttConnection(const MqttSettings& settings, const std::string& password, bool mqtt311,
                 Callbacks callbacks);
  ~MqttConnection();
  MqttConnection(const MqttConnection&) = delete;
  MqttConnection& operator=(const MqttConnection&) = delete;

  int Socket() const;  // -1 once closed
  bool WantsWrite() const;
  // Reads, writes and keeps the session alive as the socket allows; false
  // once the connection is lost (Problem() then tells why).
  bool Service(bool readable, bool writable);
  const std::string& Problem() const { return problem_; }
  // The broker refused the protocol version: it said so, or closed the
  // connection before it answered at all.
  bool RefusedVersion() const { return refused_version_; }

  // The message id, or nothing with the reason in `error` (MOSQ_ERR_*).
  std::optional<int> Publish(const MqttMessage& message, int qos, int& error);
  // A clean end; `with_will` has the broker publish the will all the same.
  void Disconnect(bool with_will);

 private:
  friend struct MqttConnectionHooks;  // libmosquitto's callbacks
  // The text of a failed call's result, with what the library logged.
  std::string Describe(int result) const;

  Callbacks callbacks_;
  const bool mqtt311_;
  mosquitto* handle_ = nullptr;
  bool answered_ = false;  // the broker's CONNACK came
  bool refused_version_ = false;
  std::string problem_;
  std::string logged_error_;  // the library's last error log line
};

// Readies libmosquitto once for the process; call before the first
// connection, on a thread that makes no other libmosquitto calls meanwhile.
void InitMqttLibrary();

// The text of a MOSQ_ERR_* result, as libmosquitto words it.
std::string MqttErrorText(int result);

}  // namespace loophost
