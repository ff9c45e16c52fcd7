#include "host_program/config/host_config.h"

#include <arpa/inet.h>
#include <json/reader.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>

#include "bacnet/client/peer_address.h"
#include "bacnet/codec/types.h"
#include "bacnet/transport/udp_endpoint.h"
#include "host_program/config/config_fields.h"
#include "host_program/config/config_keys.h"
#include "host_program/config/duration_text.h"
#include "host_program/config/mqtt_settings.h"
#include "host_program/modules/postgres_uri.h"
#include "read_regular_file.h"

namespace loophost {
namespace {

using config_fields::AbsolutePath;
using config_fields::CheckKeys;
using config_fields::Fail;
using config_fields::Integer;
using config_fields::Object;
using config_fields::Text;

using config_fields::Problems;

// A DNS name's limit; the name goes into every stored row.
constexpr std::size_t kMaxHostName = 255;

std::string PeerAddress(const Json::Value& value, const std::string& key) {
  std::string peer = Text(value, key);
  if (peer.rfind("device:", 0) == 0) {
    if (!bacnet::DeviceInstanceOf(peer))
      Fail(key, "must be \"device:INSTANCE\" with an instance from 0 to " +
                    std::to_string(bacnet::kMaxInstance) + ", not \"" + peer + "\"");
  } else if (const std::optional<std::string> problem = bacnet::PeerAddressProblem(peer)) {
    Fail(key, *problem);
  }
  return peer;
}

std::vector<DeviceConfig> ParseDevices(const Json::Value& devices, Problems& problems) {
  std::vector<DeviceConfig> parsed;
  if (!devices.isArray() || devices.empty()) {
    problems.Add("devices", "must be a non-empty array of devices");
    return parsed;
  }
  std::set<unsigned> data_ids;
  for (Json::ArrayIndex i = 0; i < devices.size(); ++i) {
    const std::string key = "devices[" + std::to_string(i) + "]";
    const Json::Value& value = devices[i];
    if (!problems.Gather([&] { Object(value, key); })) continue;
    CheckKeys(value, key, "devices[]", problems);
    DeviceConfig device;
    if (value.isMember("model"))
      problems.Gather([&] { device.model = Text(value["model"], key + ".model"); });
    if (value.isMember("data_id") && problems.Gather([&] {
          device.data_id = static_cast<unsigned>(
              Integer(value["data_id"], key + ".data_id", KnownConfigKey("devices[].data_id")));
        }) &&
        !data_ids.insert(device.data_id).second)
      problems.Add(key + ".data_id",
                   "data id " + std::to_string(device.data_id) + " is used by an earlier device");
    if (value.isMember("peer_address"))
      problems.Gather(
          [&] { device.peer_address = PeerAddress(value["peer_address"], key + ".peer_address"); });
    if (value.isMember("settings"))
      problems.Gather([&] { device.settings = Object(value["settings"], key + ".settings"); });
    parsed.push_back(std::move(device));
  }
  return parsed;
}

std::string MachineHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0)
    Fail("host_name",
         std::string("not given, and the machine's host name cannot be read: ") + std::strerror(errno));
  return name;
}

std::string HostName(const Json::Value& root) {
  const bool given = root.isMember("host_name");
  std::string name = given ? Text(root["host_name"], "host_name", true) : MachineHostName();
  const std::string whose = given ? "" : " (the machine's host name; give one)";
  if (name.empty()) Fail("host_name", "must not be empty" + whose);
  if (name.size() > kMaxHostName)
    Fail("host_name", "must be at most " + std::to_string(kMaxHostName) + " bytes" + whose);
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      Fail("host_name", "must not contain control characters" + whose);
  return name;
}

// An address the binding sends to itself: one place, so neither a device
// instance (found only by sending) nor the wildcard or the limited broadcast.
std::string SendAddress(const Json::Value& value, const std::string& key) {
  std::string text = Text(value, key);
  if (text.rfind("device:", 0) == 0)
    Fail(key, "must be a \"host:port\" address, not \"" + text +
                  "\": \"device:INSTANCE\" serves a device's peer_address only");
  if (const std::optional<std::string> problem = bacnet::PeerAddressProblem(text)) Fail(key, *problem);
  in_addr numeric{};
  const std::optional<bacnet::HostPort> parts = bacnet::SplitHostPort(text, bacnet::kDefaultPort);
  if (parts && inet_pton(AF_INET, parts->host.c_str(), &numeric) == 1) {
    if (numeric.s_addr == htonl(INADDR_ANY)) Fail(key, "must not be the wildcard address 0.0.0.0");
    if (numeric.s_addr == htonl(INADDR_BROADCAST))
      Fail(key, "must not be the limited broadcast 255.255.255.255: give a subnet's directed broadcast");
  }
  return text;
}

void ParseBinding(const Json::Value& value, BindingSettings& binding, Problems& problems) {
  if (value.isMember("who_is_to")) {
    const Json::Value& list = value["who_is_to"];
    const ConfigKey& entry = KnownConfigKey("bacnet.who_is_to");
    if (!list.isArray() || list.size() < static_cast<Json::ArrayIndex>(entry.low) ||
        list.size() > static_cast<Json::ArrayIndex>(entry.high))
      problems.Add("bacnet.who_is_to", "must be a list of " + std::to_string(entry.low) + " to " +
                                           std::to_string(entry.high) + " \"host:port\" texts");
    else
      for (Json::ArrayIndex i = 0; i < list.size(); ++i)
        problems.Gather([&] {
          binding.who_is_to.push_back(SendAddress(list[i], "bacnet.who_is_to[" + std::to_string(i) + "]"));
        });
  }
  if (value.isMember("bbmd")) {
    problems.Gather([&] { binding.bbmd = SendAddress(value["bbmd"], "bacnet.bbmd"); });
    if (value.isMember("who_is_to"))
      problems.Add("bacnet.bbmd", "excludes bacnet.who_is_to: the BBMD distributes the Who-Is");
  }
  if (value.isMember("bbmd_ttl_s")) {
    if (!value.isMember("bbmd")) problems.Add("bacnet.bbmd_ttl_s", "goes with bacnet.bbmd");
    problems.Gather([&] {
      binding.bbmd_ttl_s = static_cast<std::uint16_t>(
          Integer(value["bbmd_ttl_s"], "bacnet.bbmd_ttl_s", KnownConfigKey("bacnet.bbmd_ttl_s")));
    });
  }
  if (value.isMember("rediscover_after"))
    problems.Gather([&] {
      binding.rediscover_after = static_cast<unsigned>(Integer(
          value["rediscover_after"], "bacnet.rediscover_after", KnownConfigKey("bacnet.rediscover_after")));
    });
}

void ParseBacnet(const Json::Value& value, bacnet::ClientSettings& bacnet, Problems& problems) {
  if (value.isMember("local_address"))
    problems.Gather([&] { bacnet.local_address = Text(value["local_address"], "bacnet.local_address"); });
  if (value.isMember("local_port"))
    problems.Gather([&] {
      bacnet.local_port = static_cast<std::uint16_t>(
          Integer(value["local_port"], "bacnet.local_port", KnownConfigKey("bacnet.local_port")));
    });
  if (value.isMember("timeout_ms"))
    problems.Gather([&] {
      bacnet.timeout = std::chrono::milliseconds(
          Integer(value["timeout_ms"], "bacnet.timeout_ms", KnownConfigKey("bacnet.timeout_ms")));
    });
  if (value.isMember("retries"))
    problems.Gather([&] {
      bacnet.retries = static_cast<unsigned>(
          Integer(value["retries"], "bacnet.retries", KnownConfigKey("bacnet.retries")));
    });
}

// A PostgreSQL URI as it is (checked), or an SQLite file's absolute path.
std::string HistoryLocation(const std::string& text, const std::string& base) {
  if (!IsPostgresUri(text)) return AbsolutePath(text, base);
  if (const std::optional<std::string> problem = PostgresUriProblem(text)) Fail("history_db", *problem);
  return text;
}

std::int64_t Duration(const Json::Value& value, const std::string& key) {
  const std::optional<std::int64_t> seconds = DurationSeconds(Text(value, key));
  if (!seconds)
    Fail(key,
         "must be a period such as \"30d\": a whole number from 1 and one of s, m, h, d, w, y"
         " (at most 1000 years)");
  return *seconds;
}

void ParseHistoryKeep(const Json::Value& root, HostConfig& config, Problems& problems) {
  if (root.isMember("history_keep_raw"))
    problems.Gather(
        [&] { config.history_keep_raw = Duration(root["history_keep_raw"], "history_keep_raw"); });
  bool summaries_read = true;
  if (root.isMember("history_keep_summaries"))
    summaries_read = problems.Gather([&] {
      config.history_keep_summaries = Duration(root["history_keep_summaries"], "history_keep_summaries");
    });
  config.history_keep_minute_summaries = config.history_keep_summaries;
  if (!root.isMember("history_keep_minute_summaries")) return;
  problems.Gather([&] {
    config.history_keep_minute_summaries =
        Duration(root["history_keep_minute_summaries"], "history_keep_minute_summaries");
    // An hour's summary is read where its minutes are gone, never the other way round.
    if (summaries_read && config.history_keep_minute_summaries > config.history_keep_summaries)
      Fail("history_keep_minute_summaries", "must not be longer than history_keep_summaries (" +
                                                (root.isMember("history_keep_summaries")
                                                     ? "\"" + root["history_keep_summaries"].asString() + "\""
                                                     : std::string("\"10y\" by default")) +
                                                ")");
  });
}

std::vector<std::string> WithPath(const std::string& path, const std::vector<std::string>& problems) {
  std::vector<std::string> texts;
  texts.reserve(problems.size());
  for (const std::string& problem : problems) texts.push_back(path + ": " + problem);
  return texts;
}

std::string Lines(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& problem : problems) text += (text.empty() ? "" : "\n") + problem;
  return text;
}

}  // namespace

ConfigError::ConfigError(const std::string& problem) : ConfigError(std::vector<std::string>{problem}) {}

ConfigError::ConfigError(std::vector<std::string> problems)
    : std::runtime_error(Lines(problems)), problems_(std::move(problems)) {}

namespace {

// Fills `config` with what reads cleanly, and throws every problem.
void ReadHostConfig(const std::string& json_text, const std::string& base, HostConfig& config) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  bool parsed = false;
  try {
    parsed = reader->parse(json_text.data(), json_text.data() + json_text.size(), &root, &errors);
  } catch (const Json::Exception& error) {  // nesting beyond the reader's stack limit
    errors = error.what();
  }
  if (!parsed) throw ConfigError("configuration is not valid JSON: " + errors);
  if (!root.isObject()) throw ConfigError("configuration must be a JSON object");
  Problems problems;
  CheckKeys(root, "", "", problems);

  if (root.isMember("plugins")) {
    const Json::Value& plugins = root["plugins"];
    if (!plugins.isArray() || plugins.empty()) problems.Add("plugins", "must be a non-empty array of paths");
    for (Json::ArrayIndex i = 0; plugins.isArray() && i < plugins.size(); ++i)
      problems.Gather([&] {
        config.plugins.push_back(AbsolutePath(Text(plugins[i], "plugins[" + std::to_string(i) + "]"), base));
      });
  }
  if (root.isMember("devices")) config.devices = ParseDevices(root["devices"], problems);

  problems.Gather([&] {
    config.working_directory = AbsolutePath(
        root.isMember("working_directory") ? Text(root["working_directory"], "working_directory") : ".",
        base);
  });
  if (root.isMember("history_db"))
    problems.Gather(
        [&] { config.history_db = HistoryLocation(Text(root["history_db"], "history_db"), base); });
  if (root.isMember("status_file"))
    problems.Gather(
        [&] { config.status_file = AbsolutePath(Text(root["status_file"], "status_file"), base); });
  problems.Gather([&] { config.host_name = HostName(root); });
  ParseHistoryKeep(root, config, problems);
  if (root.isMember("bacnet") && problems.Gather([&] { Object(root["bacnet"], "bacnet"); })) {
    CheckKeys(root["bacnet"], "bacnet", "bacnet", problems);
    ParseBacnet(root["bacnet"], config.bacnet, problems);
    ParseBinding(root["bacnet"], config.binding, problems);
  }
  if (root.isMember("mqtt"))
    problems.Gather([&] { config.mqtt = ParseMqttSettings(root["mqtt"], config.host_name, base); });
  // Every device's exchange binds its own socket: one fixed port serves one device.
  if (config.bacnet.local_port != 0 && config.devices.size() > 1)
    problems.Add("bacnet.local_port",
                 "a fixed local port serves one device only; use 0 with several devices");
  problems.ThrowAny();
}

}  // namespace

HostConfig ParseHostConfig(const std::string& json_text, const std::string& base) {
  HostConfig config;
  ReadHostConfig(json_text, base, config);
  return config;
}

ConfigCheck CheckHostConfig(const std::string& path, const std::string& base) {
  ConfigCheck check;
  std::string text;
  try {
    text = ReadRegularFile(path, kMaxHostConfigBytes);
  } catch (const std::runtime_error& error) {
    check.problems.push_back(std::string("cannot read configuration file ") + error.what());
    return check;
  }
  try {
    ReadHostConfig(text, base, check.config);
  } catch (const ConfigError& error) {
    check.problems = WithPath(path, error.Problems());
  }
  return check;
}

HostConfig LoadHostConfig(const std::string& path, const std::string& base) {
  ConfigCheck check = CheckHostConfig(path, base);
  if (!check.problems.empty()) throw ConfigError(std::move(check.problems));
  return std::move(check.config);
}

}  // namespace loophost
