#pragma once

#include <json/value.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace loophost {

// The protocol version spoken to the broker. kAuto tries MQTT 5 and falls
// back to 3.1.1 when the broker refuses that version.
enum class MqttProtocol { kAuto, kV5, kV311 };

// The "mqtt" block: where and how live data is published. The password is
// not here: it is read from password_file when connecting.
struct MqttSettings {
  std::string broker;  // as given, "mqtt://host:port" or "mqtts://host:port"
  bool tls = false;
  std::string host;
  std::uint16_t port = 0;
  std::string client_id;
  std::string topic_prefix;
  int qos = 1;
  std::chrono::seconds keepalive{30};
  std::string ca_file;  // empty: the system's certificate authorities
  std::string cert_file;
  std::string key_file;
  std::string username;
  std::string password_file;
  MqttProtocol protocol = MqttProtocol::kAuto;
  // Home Assistant's discovery: a sensor announced for each input under
  // `discovery_prefix`, named after `host_name`.
  bool home_assistant = false;
  std::string discovery_prefix = "homeassistant";
  std::string host_name;

  bool operator==(const MqttSettings& other) const;
  bool operator!=(const MqttSettings& other) const { return !(*this == other); }
};

// Checks the block, naming the key of any problem in a ConfigError. Paths
// are made absolute against `base`; client_id and topic_prefix default from
// the host name.
MqttSettings ParseMqttSettings(const Json::Value& block, const std::string& host_name,
                               const std::string& base);

// The password: the file's first line. Throws std::runtime_error when the
// file cannot be read, is open to other users or holds no password; the
// text never holds the password.
std::string ReadPasswordFile(const std::string& path);

}  // namespace loophost
