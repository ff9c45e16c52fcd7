#include "host_program/config/config_keys.h"

#include <limits>
#include <stdexcept>

#include "host_program/config/host_config.h"

namespace loophost {
namespace {

constexpr std::int64_t kMaxDataId = std::numeric_limits<std::uint32_t>::max();
constexpr const char* kPeriod = "period (a whole number and one of s, m, h, d, w, y, as \"30d\")";
constexpr OnReload kApplied = OnReload::kApplied;
constexpr OnReload kRefused = OnReload::kRefused;

template <auto Member>
bool Differs(const HostConfig& next, const HostConfig& running) {
  return next.*Member != running.*Member;
}

template <auto Block, auto Member>
bool DiffersIn(const HostConfig& next, const HostConfig& running) {
  return (next.*Block).*Member != (running.*Block).*Member;
}

const std::vector<ConfigKey> kKeys = {
    {"plugins", "array of paths", 0, 0, nullptr, kRefused,
     "The plug-in files (shared libraries) to load, at least one.", Differs<&HostConfig::plugins>},
    {"devices", "array of objects", 0, 0, nullptr, kApplied,
     "The field devices, at least one. A reload creates new ones, destroys removed ones and hands changed "
     "settings to the ones it keeps (by data id).",
     nullptr},
    {"devices[].model", "string", 0, 0, nullptr, kApplied, "The model, as a loaded plug-in provides it.",
     nullptr},
    {"devices[].data_id", "integer", 0, kMaxDataId, nullptr, kApplied,
     "The device's data id, which every stored entry carries; each device's own.", nullptr},
    {"devices[].peer_address", "string", 0, 0, nullptr, kApplied,
     "Where the device answers: \"host\" or \"host:port\" (port 47808 by default), the host an IPv4 "
     "address or a host name; or \"device:INSTANCE\", found by a Who-Is.",
     nullptr},
    {"devices[].settings", "object", 0, 0, "{}", kApplied, "Handed to the plug-in's InitSetting as it is.",
     nullptr},
    {"working_directory", "path", 0, 0, "\".\"", kRefused,
     "The directory the plug-ins run in (their \"./ini/\").", Differs<&HostConfig::working_directory>},
    {"history_db", "path or URI", 0, 0, nullptr, kRefused,
     "The history database: an SQLite file, or a postgresql:// URI.", Differs<&HostConfig::history_db>},
    {"status_file", "path", 0, 0, "none", kRefused,
     "The status file, in Prometheus' text format, written after every pass.",
     Differs<&HostConfig::status_file>},
    {"host_name", "string", 0, 0, "the machine's host name", kRefused,
     "Every stored entry carries it; at most 255 bytes, no control characters. Where it makes the MQTT "
     "topic prefix, no '/', '+', '#' and no leading '$'.",
     Differs<&HostConfig::host_name>},
    {"history_keep_raw", kPeriod, 0, 0, "kept for ever", kRefused,
     "History entries older than this are deleted.", Differs<&HostConfig::history_keep_raw>},
    {"history_keep_summaries", kPeriod, 0, 0, "\"10y\"", kRefused,
     "Summaries of spans that ended longer ago than this are deleted.",
     Differs<&HostConfig::history_keep_summaries>},
    {"history_keep_minute_summaries", kPeriod, 0, 0, "history_keep_summaries", kRefused,
     "The same for minute summaries; at most history_keep_summaries.",
     Differs<&HostConfig::history_keep_minute_summaries>},
    {"bacnet", "object", 0, 0, "{}", kRefused, "How the devices are reached over BACnet/IP.", nullptr},
    {"bacnet.local_address", "IPv4 address", 0, 0, "the address routed to the peer", kRefused,
     "The address the exchanges send from.",
     DiffersIn<&HostConfig::bacnet, &bacnet::ClientSettings::local_address>},
    {"bacnet.local_port", "integer", 0, 65535, "0 (any free port)", kRefused,
     "The port the exchanges send from; a fixed one serves one device only.",
     DiffersIn<&HostConfig::bacnet, &bacnet::ClientSettings::local_port>},
    {"bacnet.timeout_ms", "integer", 1, 600000, "3000", kRefused,
     "How long a request waits for its answer, in milliseconds.",
     DiffersIn<&HostConfig::bacnet, &bacnet::ClientSettings::timeout>},
    {"bacnet.retries", "integer", 0, 10, "3", kRefused, "How often a request is sent again.",
     DiffersIn<&HostConfig::bacnet, &bacnet::ClientSettings::retries>},
    {"bacnet.who_is_to", "array of \"host:port\" texts", 1, 16, "the interface's directed broadcast",
     kRefused,
     "Where the Who-Is for a \"device:INSTANCE\" peer goes; not the wildcard 0.0.0.0 nor 255.255.255.255.",
     DiffersIn<&HostConfig::binding, &BindingSettings::who_is_to>},
    {"bacnet.rediscover_after", "integer", 1, 1000, "3", kRefused,
     "After how many passes without an answer a \"device:INSTANCE\" peer is sought again.",
     DiffersIn<&HostConfig::binding, &BindingSettings::rediscover_after>},
    {"bacnet.bbmd", "\"host:port\"", 0, 0, "none", kRefused,
     "A BBMD to register with as a foreign device, which distributes the Who-Is; excludes "
     "bacnet.who_is_to; not the wildcard 0.0.0.0 nor 255.255.255.255.",
     DiffersIn<&HostConfig::binding, &BindingSettings::bbmd>},
    {"bacnet.bbmd_ttl_s", "integer", 2, 65535, "60", kRefused,
     "The registration's time-to-live in seconds; goes with bacnet.bbmd.",
     DiffersIn<&HostConfig::binding, &BindingSettings::bbmd_ttl_s>},
    {"mqtt", "object", 0, 0, "none (nothing is published)", kRefused,
     "Live data published to an MQTT broker.", Differs<&HostConfig::mqtt>},
    {"mqtt.broker", "URI", 0, 0, nullptr, kRefused,
     "mqtt://host[:port] (1883 by default) or mqtts://host[:port] (TLS, 8883).", nullptr},
    {"mqtt.client_id", "string", 0, 0, "\"loophost-\" and host_name", kRefused,
     "The session's client id, UTF-8.", nullptr},
    {"mqtt.topic_prefix", "string", 0, 0, "\"loophost/\" and host_name", kRefused,
     "The topics' first levels: no '+', '#', empty level or leading '$'.", nullptr},
    {"mqtt.qos", "integer", 0, 1, "1", kRefused, "The messages' quality of service.", nullptr},
    {"mqtt.keepalive_s", "integer", 5, 65535, "30", kRefused, "The session's keep-alive, in seconds.",
     nullptr},
    {"mqtt.ca_file", "path", 0, 0, "the system's certificate authorities", kRefused,
     "The certificate authorities the broker's certificate is checked against (mqtts:// only).", nullptr},
    {"mqtt.cert_file", "path", 0, 0, "none", kRefused,
     "A client certificate (mqtts:// only), with mqtt.key_file.", nullptr},
    {"mqtt.key_file", "path", 0, 0, "none", kRefused, "The client certificate's key, closed to other users.",
     nullptr},
    {"mqtt.username", "string", 0, 0, "none", kRefused, "The user name given to the broker.", nullptr},
    {"mqtt.password_file", "path", 0, 0, "none", kRefused,
     "A file closed to other users whose first line is the password; needs mqtt.username.", nullptr},
    {"mqtt.protocol", "\"5\", \"3.1.1\" or \"auto\"", 0, 0, "\"auto\"", kRefused,
     "The MQTT version; \"auto\" tries 5 and falls back to 3.1.1.", nullptr},
    {"mqtt.home_assistant", "boolean", 0, 0, "false", kRefused,
     "Home Assistant's MQTT discovery: a retained sensor configuration for each input.", nullptr},
    {"mqtt.discovery_prefix", "string", 0, 0, "\"homeassistant\"", kRefused,
     "The discovery topics' first levels; with mqtt.home_assistant only.", nullptr},
};

}  // namespace

const std::vector<ConfigKey>& ConfigKeys() { return kKeys; }

const ConfigKey* FindConfigKey(const std::string& name) {
  for (const ConfigKey& key : kKeys)
    if (name == key.name) return &key;
  return nullptr;
}

const ConfigKey& KnownConfigKey(const std::string& name) {
  if (const ConfigKey* key = FindConfigKey(name)) return *key;
  throw std::logic_error("no configuration key " + name);
}

std::vector<std::string> MemberKeys(const std::string& block, bool required_only) {
  const std::string prefix = block.empty() ? "" : block + ".";
  std::vector<std::string> members;
  for (const ConfigKey& key : kKeys) {
    const std::string name = key.name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string member = name.substr(prefix.size());
    if (member.find('.') == std::string::npos && (!required_only || key.fallback == nullptr))
      members.push_back(member);
  }
  return members;
}

}  // namespace loophost
