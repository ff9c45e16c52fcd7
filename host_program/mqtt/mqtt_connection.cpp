#include "host_program/mqtt/mqtt_connection.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "host_program/mqtt/mqtt_messages.h"

namespace loophost {
namespace {

// Debian's certificate authorities, for mqtts:// without a ca_file.
constexpr const char* kSystemCaDirectory = "/etc/ssl/certs";

// A 3.1.1 CONNACK's return code as MQTT 5 words it.
int Mqtt5ReasonOf311(int code) {
  // Translated so that the Connect hook has one wording and one set of tests for both protocols: a
  // 3.1.1 code 5, not authorized, becomes MQTT_RC_NOT_AUTHORIZED and gets the same hint about the
  // credentials.
  switch (code) {
    case CONNACK_REFUSED_PROTOCOL_VERSION: return MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION;
    case CONNACK_REFUSED_IDENTIFIER_REJECTED: return MQTT_RC_CLIENTID_NOT_VALID;
    case CONNACK_REFUSED_SERVER_UNAVAILABLE: return MQTT_RC_SERVER_UNAVAILABLE;
    case CONNACK_REFUSED_BAD_USERNAME_PASSWORD: return MQTT_RC_BAD_USERNAME_OR_PASSWORD;
    case CONNACK_REFUSED_NOT_AUTHORIZED: return MQTT_RC_NOT_AUTHORIZED;
    default: return MQTT_RC_UNSPECIFIED;
  }
}

}  // namespace

void InitMqttLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

struct MqttConnectionHooks {
  static void Connect(mosquitto*, void* self, int reason, int, const mosquitto_property*) {
    auto& connection = *static_cast<MqttConnection*>(self);
    connection.answered_ = true;
    if (reason != 0) {
      const int code = connection.mqtt311_ ? Mqtt5ReasonOf311(reason) : reason;
      connection.problem_ =
          std::string("the broker refused the connection: ") + mosquitto_reason_string(code);
      // libmosquitto reports a 3.1.1 broker's refusal of a v5 CONNECT as MQTT 5's code.
      connection.refused_version_ = code == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION;
      if (code == MQTT_RC_BAD_USERNAME_OR_PASSWORD || code == MQTT_RC_NOT_AUTHORIZED)
        connection.problem_ += " (check mqtt.username and mqtt.password_file)";
    }
    connection.callbacks_.connected(reason);
  }
  static void Publish(mosquitto*, void* self, int message_id, int reason, const mosquitto_property*) {
    static_cast<MqttConnection*>(self)->callbacks_.acknowledged(message_id, reason);
  }
  static void Log(mosquitto*, void* self, int level, const char* text) {
    if (level == MOSQ_LOG_ERR) static_cast<MqttConnection*>(self)->logged_error_ = text;
  }
};

std::string MqttErrorText(int result) {
  if (result == MOSQ_ERR_ERRNO) return std::strerror(errno);
  // libmosquitto's texts end in a period; ours go on after them.
  std::string text = mosquitto_strerror(result);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

MqttConnection::MqttConnection(const MqttSettings& settings, const std::string& password, bool mqtt311,
                               Callbacks callbacks)
    : callbacks_(std::move(callbacks)), mqtt311_(mqtt311) {
  handle_ = mosquitto_new(settings.client_id.c_str(), true, this);
  if (!handle_) throw std::runtime_error("cannot make an MQTT session: " + MqttErrorText(MOSQ_ERR_ERRNO));
  mosquitto_log_callback_set(handle_, &MqttConnectionHooks::Log);
  mosquitto_connect_v5_callback_set(handle_, &MqttConnectionHooks::Connect);
  mosquitto_publish_v5_callback_set(handle_, &MqttConnectionHooks::Publish);
  auto check = [this](int result, const char* what) {
    if (result != MOSQ_ERR_SUCCESS) {
      const std::string text = std::string(what) + ": " + Describe(result);
      mosquitto_destroy(handle_);
      throw std::runtime_error(text);
    }
  };
  check(mosquitto_int_option(handle_, MOSQ_OPT_PROTOCOL_VERSION,
                             mqtt311 ? MQTT_PROTOCOL_V311 : MQTT_PROTOCOL_V5),
        "protocol version");
  // Small messages go at once, not held back for more to fill a segment.
  check(mosquitto_int_option(handle_, MOSQ_OPT_TCP_NODELAY, 1), "TCP_NODELAY");
  if (!settings.username.empty())
    check(mosquitto_username_pw_set(handle_, settings.username.c_str(),
                                    settings.password_file.empty() ? nullptr : password.c_str()),
          "user name");
  if (settings.tls) {
    auto text_or_null = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
    check(mosquitto_tls_set(handle_, text_or_null(settings.ca_file),
                            settings.ca_file.empty() ? kSystemCaDirectory : nullptr,
                            text_or_null(settings.cert_file), text_or_null(settings.key_file), nullptr),
          "TLS");
  }
  const MqttMessage will = StatusMessage(settings.topic_prefix, false);
  check(mosquitto_will_set_v5(handle_, will.topic.c_str(), static_cast<int>(will.payload.size()),
                              will.payload.data(), settings.qos, will.retained, nullptr),
        "will");
  check(mosquitto_connect_async(handle_, settings.host.c_str(), settings.port,
                                static_cast<int>(settings.keepalive.count())),
        "cannot connect");
}

// Sends no DISCONNECT itself: unless Disconnect(false) came first, the broker is left to publish
// the will.
MqttConnection::~MqttConnection() { mosquitto_destroy(handle_); }

int MqttConnection::Socket() const { return mosquitto_socket(handle_); }

bool MqttConnection::WantsWrite() const { return mosquitto_want_write(handle_); }

std::string MqttConnection::Describe(int result) const {
  std::string text = MqttErrorText(result);
  if (!logged_error_.empty()) text += " (" + logged_error_ + ")";
  return text;
}

bool MqttConnection::Service(bool readable, bool writable) {
  int result = MOSQ_ERR_SUCCESS;
  if (readable) result = mosquitto_loop_read(handle_, 1);
  // Reading may have closed the socket, so it is looked up again before each further step.
  if (result == MOSQ_ERR_SUCCESS && writable && Socket() >= 0) result = mosquitto_loop_write(handle_, 1);
  if (result == MOSQ_ERR_SUCCESS && Socket() >= 0) result = mosquitto_loop_misc(handle_);
  if (result == MOSQ_ERR_SUCCESS && Socket() >= 0) return true;
  // Some brokers of an older version close the connection on a CONNECT they do not speak.
  if (!answered_ && !mqtt311_ &&
      (result == MOSQ_ERR_CONN_LOST || (result == MOSQ_ERR_ERRNO && errno == ECONNRESET)))
    refused_version_ = true;
  // A refusal noted by the Connect hook is kept, as it says more than the lost connection that
  // follows it. Success with no socket left has no error text, hence the fixed wording.
  if (problem_.empty())
    problem_ = result == MOSQ_ERR_SUCCESS ? "the connection was closed" : Describe(result);
  return false;
}

std::optional<int> MqttConnection::Publish(const MqttMessage& message, int qos, int& error) {
  int message_id = 0;
  error = mosquitto_publish_v5(handle_, &message_id, message.topic.c_str(),
                               static_cast<int>(message.payload.size()), message.payload.data(), qos,
                               message.retained, nullptr);
  // Success means the library took the message, not that the broker has it; that comes through the
  // `acknowledged` callback with this same id.
  if (error != MOSQ_ERR_SUCCESS) return std::nullopt;
  return message_id;
}

void MqttConnection::Disconnect(bool with_will) {
  // MQTT 3.1.1's DISCONNECT discards the will: a connection closed without
  // one has the broker publish it.
  if (with_will && mqtt311_) return;
  mosquitto_disconnect_v5(
      handle_, with_will ? MQTT_RC_DISCONNECT_WITH_WILL_MSG : MQTT_RC_NORMAL_DISCONNECTION, nullptr);
  // Sends the DISCONNECT if the socket takes it at once; nothing waits for more.
  if (Socket() >= 0) mosquitto_loop_write(handle_, 1);
}

}  // namespace loophost
