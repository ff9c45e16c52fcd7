#include "host_program/config/mqtt_settings.h"

#include <mosquitto.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "host_program/config/config_fields.h"
#include "read_regular_file.h"

namespace loophost {
namespace {

using config_fields::Fail;

// Leaves room below MQTT's 65535-byte topic limit for "/<data_id>/report".
constexpr std::size_t kMaxTopicPrefix = 60000;
// A CA bundle is a few hundred kB; a password a line.
constexpr std::size_t kMaxTlsFileBytes = 16u << 20;
constexpr std::size_t kMaxPasswordFileBytes = 64u << 10;

// The broker URI in parts: host is without the brackets of an IPv6 address, and ParseBroker
// replaces port 0 with a given port or the scheme's default.
struct BrokerAddress {
  bool tls = false;
  std::string host;
  std::uint16_t port = 0;
};

BrokerAddress ParseBroker(const std::string& uri) {
  const std::string key = "mqtt.broker";
  BrokerAddress address;
  std::string rest;
  if (uri.rfind("mqtt://", 0) == 0) {
    rest = uri.substr(7);
  } else if (uri.rfind("mqtts://", 0) == 0) {
    address.tls = true;
    rest = uri.substr(8);
  } else {
    Fail(key, "must begin with mqtt:// or mqtts:// (TLS), as in mqtt://broker.example:1883");
  }
  // The message does not quote the URI, so a password written there is not repeated in the error.
  if (rest.find('@') != std::string::npos)
    Fail(key, "must not hold a user or password: give username and password_file");
  if (rest.find_first_of("/?#") != std::string::npos)
    Fail(key, "must be mqtt://host[:port] or mqtts://host[:port], without a path");
  std::string port_text;
  if (!rest.empty() && rest.front() == '[') {  // an IPv6 address
    const std::size_t close = rest.find(']');
    if (close == std::string::npos) Fail(key, "has a '[' without its ']'");
    // In "[::1]:1883" the closing bracket is at 4, so the host is the 3 characters from 1 and what
    // follows is ":1883".
    address.host = rest.substr(1, close - 1);
    const std::string after = rest.substr(close + 1);
    if (!after.empty() && after.front() != ':') Fail(key, "has text after the ']'");
    if (!after.empty()) port_text = after.substr(1);
    if (after == ":") Fail(key, "has a ':' without a port");
  } else {
    // The first colon divides host and port, so an IPv6 address without brackets fails: "fe80::1"
    // leaves ":1" as its port, and "::1" leaves no host.
    const std::size_t colon = rest.find(':');
    address.host = rest.substr(0, colon);
    if (colon != std::string::npos) {
      port_text = rest.substr(colon + 1);
      if (port_text.empty()) Fail(key, "has a ':' without a port");
    }
  }
  if (address.host.empty()) Fail(key, "names no host, as in mqtt://broker.example:1883");
  for (const char c : address.host)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
      Fail(key, "the host must not contain spaces or control characters");
  // The registered ports for MQTT with and without TLS; a port in the URI replaces them.
  address.port = address.tls ? 8883 : 1883;
  if (!port_text.empty()) {
    // The order protects std::stoul, which throws on text without digits and on overflow: by the
    // time it runs there are one to five digits. Values such as 0 or 70000 then fail the range.
    if (port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(port_text) < 1 || std::stoul(port_text) > 65535)
      Fail(key, "the port must be a number from 1 to 65535");
    address.port = static_cast<std::uint16_t>(std::stoul(port_text));
  }
  return address;
}

void CheckTopicPrefix(const std::string& prefix, const std::string& key, const std::string& whose) {
  if (prefix.empty()) Fail(key, "must not be empty");
  if (prefix.find_first_of("+#") != std::string::npos)
    Fail(key, "must not contain the wildcards '+' or '#'" + whose);
  if (prefix.back() == '/') Fail(key, "must not end with '/'" + whose);
  // "/a" and "a//b" hold an empty level, which shifts the subscribers' '+'.
  if (prefix.front() == '/' || prefix.find("//") != std::string::npos)
    Fail(key, "must not hold an empty topic level (a '/' at the start or \"//\")" + whose);
  // The broker's own topics ("$SYS") begin with '$'; wildcards do not match them.
  if (prefix.front() == '$' || prefix.find("/$") != std::string::npos)
    Fail(key, "no topic level may begin with '$'" + whose);
  if (prefix.size() > kMaxTopicPrefix)
    Fail(key, "must be at most " + std::to_string(kMaxTopicPrefix) + " bytes" + whose);
  for (const char c : prefix)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      Fail(key, "must not contain control characters" + whose);
  if (mosquitto_validate_utf8(prefix.c_str(), static_cast<int>(prefix.size())) != MOSQ_ERR_SUCCESS)
    Fail(key, "must be UTF-8" + whose);
}

// The host name as the default prefix's second level: one level, as it is.
void CheckHostNameLevel(const std::string& host_name, const std::string& whose) {
  if (host_name.find_first_of("/+#") != std::string::npos)
    Fail("host_name", "must not contain '/', '+' or '#', being a level of mqtt.topic_prefix" + whose);
  if (!host_name.empty() && host_name.front() == '$')
    Fail("host_name", "must not begin with '$', being a level of mqtt.topic_prefix" + whose);
}

// A regular file named by `key` that the program must be able to read; read
// without waiting, so a FIFO there is refused instead of hanging the load.
std::string ReadableFile(const Json::Value& block, const std::string& name, const std::string& base) {
  const std::string key = "mqtt." + name;
  std::string path = config_fields::AbsolutePath(config_fields::Text(block[name], key), base);
  try {
    ReadRegularFile(path, kMaxTlsFileBytes);
  } catch (const std::runtime_error& error) {
    Fail(key, std::string("cannot read ") + error.what());
  }
  return path;
}

// Why a file of secrets must not be used: it cannot be read, is not a
// regular file or other users may open it.
std::optional<std::string> PrivateFileProblem(const std::string& path) {
  struct stat facts {};
  // stat follows symbolic links, so the type and mode judged are those of the file the link leads
  // to.
  if (stat(path.c_str(), &facts) != 0) return "cannot read " + path + ": " + std::strerror(errno);
  if (!S_ISREG(facts.st_mode)) return path + " is not a regular file";
  // Only the bits for other users count: mode 0640 passes, although the group may read, and 0644
  // is refused.
  if ((facts.st_mode & S_IRWXO) == 0) return std::nullopt;
  char mode[8];
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, at
  // most four octal digits, which fit the buffer with their NUL.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(facts.st_mode & 07777));
  return path + " is open to other users (mode " + mode + "): chmod o= " + path;
}

bool Flag(const Json::Value& value, const std::string& key) {
  if (!value.isBool()) Fail(key, "must be true or false");
  return value.asBool();
}

// The value has to be a JSON string: a bare 5 is refused by Text before any comparison.
MqttProtocol ParseProtocol(const Json::Value& value) {
  const std::string key = "mqtt.protocol";
  const std::string text = config_fields::Text(value, key);
  if (text == "auto") return MqttProtocol::kAuto;
  if (text == "5") return MqttProtocol::kV5;
  if (text == "3.1.1") return MqttProtocol::kV311;
  // Fail is declared noreturn, so no return statement has to follow.
  Fail(key, "must be \"5\", \"3.1.1\" or \"auto\" (MQTT 5, falling back to 3.1.1)");
}

}  // namespace

bool MqttSettings::operator==(const MqttSettings& other) const {
  return broker == other.broker && client_id == other.client_id && topic_prefix == other.topic_prefix &&
         qos == other.qos && keepalive == other.keepalive && ca_file == other.ca_file &&
         cert_file == other.cert_file && key_file == other.key_file && username == other.username &&
         password_file == other.password_file && protocol == other.protocol &&
         home_assistant == other.home_assistant && discovery_prefix == other.discovery_prefix &&
         host_name == other.host_name;
}

MqttSettings ParseMqttSettings(const Json::Value& block, const std::string& host_name,
                               const std::string& base) {
  using config_fields::Integer;
  using config_fields::Text;
  config_fields::Object(block, "mqtt");
  config_fields::Problems problems;
  config_fields::CheckKeys(block, "mqtt", "mqtt", problems);
  MqttSettings settings;
  const bool broker_read = block.isMember("broker") && problems.Gather([&] {
    settings.broker = Text(block["broker"], "mqtt.broker");
    const BrokerAddress address = ParseBroker(settings.broker);
    settings.tls = address.tls;
    settings.host = address.host;
    settings.port = address.port;
  });

  problems.Gather([&] {
    settings.client_id =
        block.isMember("client_id") ? Text(block["client_id"], "mqtt.client_id") : "loophost-" + host_name;
    if (mosquitto_validate_utf8(settings.client_id.c_str(), static_cast<int>(settings.client_id.size())) !=
            MOSQ_ERR_SUCCESS ||
        settings.client_id.size() > 65535)
      Fail("mqtt.client_id", "must be UTF-8 of at most 65535 bytes");
  });

  problems.Gather([&] {
    const bool prefix_given = block.isMember("topic_prefix");
    const std::string whose = prefix_given ? "" : " (the default, loophost/<host_name>; give one)";
    if (!prefix_given) CheckHostNameLevel(host_name, whose);
    settings.topic_prefix =
        prefix_given ? Text(block["topic_prefix"], "mqtt.topic_prefix", true) : "loophost/" + host_name;
    CheckTopicPrefix(settings.topic_prefix, "mqtt.topic_prefix", whose);
  });

  settings.host_name = host_name;
  if (block.isMember("home_assistant"))
    problems.Gather([&] { settings.home_assistant = Flag(block["home_assistant"], "mqtt.home_assistant"); });
  if (block.isMember("discovery_prefix"))
    problems.Gather([&] {
      if (!settings.home_assistant) Fail("mqtt.discovery_prefix", "serves home_assistant only: set it true");
      settings.discovery_prefix = Text(block["discovery_prefix"], "mqtt.discovery_prefix", true);
      CheckTopicPrefix(settings.discovery_prefix, "mqtt.discovery_prefix", "");
    });

  if (block.isMember("qos"))
    problems.Gather([&] {
      settings.qos = static_cast<int>(Integer(block["qos"], "mqtt.qos", KnownConfigKey("mqtt.qos")));
    });
  if (block.isMember("keepalive_s"))
    problems.Gather([&] {
      settings.keepalive = std::chrono::seconds(
          Integer(block["keepalive_s"], "mqtt.keepalive_s", KnownConfigKey("mqtt.keepalive_s")));
    });

  for (const char* name : {"ca_file", "cert_file", "key_file"})
    if (block.isMember(name) && broker_read && !settings.tls)
      problems.Add(std::string("mqtt.") + name, "serves TLS only: the broker must be mqtts://");
  if (block.isMember("ca_file"))
    problems.Gather([&] { settings.ca_file = ReadableFile(block, "ca_file", base); });
  if (block.isMember("cert_file") != block.isMember("key_file"))
    problems.Add(block.isMember("cert_file") ? "mqtt.key_file" : "mqtt.cert_file",
                 "cert_file and key_file go together: give both or neither");
  if (block.isMember("cert_file") && block.isMember("key_file")) {
    problems.Gather([&] { settings.cert_file = ReadableFile(block, "cert_file", base); });
    problems.Gather([&] {
      settings.key_file = ReadableFile(block, "key_file", base);
      if (const std::optional<std::string> problem = PrivateFileProblem(settings.key_file))
        Fail("mqtt.key_file", *problem);
    });
  }

  if (block.isMember("protocol"))
    problems.Gather([&] { settings.protocol = ParseProtocol(block["protocol"]); });

  if (block.isMember("username"))
    problems.Gather([&] { settings.username = Text(block["username"], "mqtt.username"); });
  if (block.isMember("password_file"))
    problems.Gather([&] {
      if (!block.isMember("username")) Fail("mqtt.password_file", "needs a username");
      settings.password_file =
          config_fields::AbsolutePath(Text(block["password_file"], "mqtt.password_file"), base);
      try {
        ReadPasswordFile(settings.password_file);
      } catch (const std::runtime_error& error) {
        Fail("mqtt.password_file", error.what());
      }
    });
  problems.ThrowAny();
  return settings;
}

std::string ReadPasswordFile(const std::string& path) {
  if (const std::optional<std::string> problem = PrivateFileProblem(path)) throw std::runtime_error(*problem);
  std::string text;
  try {
    text = ReadRegularFile(path, kMaxPasswordFileBytes);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string("cannot read ") + error.what());
  }
  // A NUL ends the text for the library that hands it on: the broker would get less than the file holds.
  if (text.find('\0') != std::string::npos) throw std::runtime_error(path + " holds a NUL character");
  std::string password = text.substr(0, text.find('\n'));
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) throw std::runtime_error(path + " holds no password on its first line");
  return password;
}

}  // namespace loophost
