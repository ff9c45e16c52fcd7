#include "host_program/config/host_config.h"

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

#include <json/reader.h>

#include "bacnet/codec/types.h"
#include "host_program/config/config_fields.h"
#include "host_program/config/mqtt_settings.h"
#include "host_program/config/duration_text.h"
#include "bacnet/client/peer_address.h"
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

constexpr std::int64_t kMaxTimeoutMs = 600000;
constexpr std::int64_t kMaxRetries = 10;
constexpr Json::ArrayIndex kMaxWhoIsAddresses = 16;
constexpr std::int64_t kMaxRediscoverAfter = 1000;
// A DNS name's limit; the name goes into every stored row.
constexpr std::size_t kMaxHostName = 255;

DeviceConfig ParseDevice(const Json::Value& value, const std::string& key) {
  Object(value, key);
  CheckKeys(value, key, {"model", "data_id", "peer_address", "settings"},
            {"model", "data_id", "peer_address"});
  DeviceConfig device;
  device.model = Text(value["model"], key + ".model");
  device.data_id = static_cast<unsigned>(Integer(
      value["data_id"], key + ".data_id", 0, std::numeric_limits<std::uint32_t>::max()));
  device.peer_address = Text(value["peer_address"], key + ".peer_address");
  if (device.peer_address.rfind("device:", 0) == 0) {
    if (!bacnet::DeviceInstanceOf(device.peer_address))
      Fail(key + ".peer_address", "must be \"device:INSTANCE\" with an instance from 0 to " +
                                      std::to_string(bacnet::kMaxInstance) + ", not \"" +
                                      device.peer_address + "\"");
  } else if (const std::optional<std::string> problem = bacnet::PeerAddressProblem(device.peer_address)) {
    Fail(key + ".peer_address", *problem);
  }
  if (value.isMember("settings")) device.settings = Object(value["settings"], key + ".settings");
  return device;
}

std::string MachineHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0)
    Fail("host_name", std::string("not given, and the machine's host name cannot be read: ") +
                          std::strerror(errno));
  return name;
}

std::string HostName(const Json::Value& root) {
  const bool given = root.isMember("host_name");
  std::string name =
      given ? Text(root["host_name"], "host_name", true) : MachineHostName();
  const std::string whose = given ? "" : " (the machine's host name; give one)";
  if (name.empty()) Fail("host_name", "must not be empty" + whose);
  if (name.size() > kMaxHostName)
    Fail("host_name", "must be at most " + std::to_string(kMaxHostName) + " bytes" + whose);
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      Fail("host_name", "must not contain control characters" + whose);
  return name;
}

BindingSettings ParseBinding(const Json::Value& value) {
  BindingSettings binding;
  if (value.isMember("who_is_to")) {
    const Json::Value& list = value["who_is_to"];
    if (!list.isArray() || list.empty() || list.size() > kMaxWhoIsAddresses)
      Fail("bacnet.who_is_to", "must be a list of 1 to " + std::to_string(kMaxWhoIsAddresses) +
                                   " \"host:port\" texts");
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
      const std::string key = "bacnet.who_is_to[" + std::to_string(i) + "]";
      binding.who_is_to.push_back(Text(list[i], key));
      if (const std::optional<std::string> problem = bacnet::PeerAddressProblem(binding.who_is_to.back()))
        Fail(key, *problem);
    }
  }
  if (value.isMember("bbmd")) {
    binding.bbmd = Text(value["bbmd"], "bacnet.bbmd");
    if (const std::optional<std::string> problem = bacnet::PeerAddressProblem(binding.bbmd))
      Fail("bacnet.bbmd", *problem);
    if (!binding.who_is_to.empty())
      Fail("bacnet.bbmd", "excludes bacnet.who_is_to: the BBMD distributes the Who-Is");
  }
  if (value.isMember("bbmd_ttl_s")) {
    if (binding.bbmd.empty()) Fail("bacnet.bbmd_ttl_s", "goes with bacnet.bbmd");
    binding.bbmd_ttl_s =
        static_cast<std::uint16_t>(Integer(value["bbmd_ttl_s"], "bacnet.bbmd_ttl_s", 2, 65535));
  }
  if (value.isMember("rediscover_after"))
    binding.rediscover_after = static_cast<unsigned>(
        Integer(value["rediscover_after"], "bacnet.rediscover_after", 1, kMaxRediscoverAfter));
  return binding;
}

bacnet::ClientSettings ParseBacnet(const Json::Value& value) {
  Object(value, "bacnet");
  CheckKeys(value, "bacnet",
            {"local_address", "local_port", "timeout_ms", "retries", "who_is_to", "rediscover_after",
             "bbmd", "bbmd_ttl_s"},
            {});
  bacnet::ClientSettings bacnet;
  if (value.isMember("local_address"))
    bacnet.local_address = Text(value["local_address"], "bacnet.local_address");
  if (value.isMember("local_port"))
    bacnet.local_port =
        static_cast<std::uint16_t>(Integer(value["local_port"], "bacnet.local_port", 0, 65535));
  if (value.isMember("timeout_ms"))
    bacnet.timeout =
        std::chrono::milliseconds(Integer(value["timeout_ms"], "bacnet.timeout_ms", 1, kMaxTimeoutMs));
  if (value.isMember("retries"))
    bacnet.retries = static_cast<unsigned>(Integer(value["retries"], "bacnet.retries", 0, kMaxRetries));
  return bacnet;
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
    Fail(key, "must be a period such as \"30d\": a whole number from 1 and one of s, m, h, d, w, y"
              " (at most 1000 years)");
  return *seconds;
}

}  // namespace

HostConfig ParseHostConfig(const std::string& json_text, const std::string& base) {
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
  CheckKeys(root, "", {"plugins", "devices", "working_directory", "history_db", "status_file",
                      "host_name", "bacnet", "mqtt", "history_keep_raw", "history_keep_summaries",
                      "history_keep_minute_summaries"},
            {"plugins", "devices", "history_db"});

  HostConfig config;
  const Json::Value& plugins = root["plugins"];
  if (!plugins.isArray() || plugins.empty()) Fail("plugins", "must be a non-empty array of paths");
  for (Json::ArrayIndex i = 0; i < plugins.size(); ++i)
    config.plugins.push_back(AbsolutePath(Text(plugins[i], "plugins[" + std::to_string(i) + "]"), base));

  const Json::Value& devices = root["devices"];
  if (!devices.isArray() || devices.empty()) Fail("devices", "must be a non-empty array of devices");
  std::set<unsigned> data_ids;
  for (Json::ArrayIndex i = 0; i < devices.size(); ++i) {
    const std::string key = "devices[" + std::to_string(i) + "]";
    config.devices.push_back(ParseDevice(devices[i], key));
    if (!data_ids.insert(config.devices.back().data_id).second)
      Fail(key + ".data_id", "data id " + std::to_string(config.devices.back().data_id) +
                                 " is used by an earlier device");
  }

  config.working_directory = AbsolutePath(
      root.isMember("working_directory") ? Text(root["working_directory"], "working_directory")
                                         : ".",
      base);
  config.history_db = HistoryLocation(Text(root["history_db"], "history_db"), base);
  if (root.isMember("status_file"))
    config.status_file = AbsolutePath(Text(root["status_file"], "status_file"), base);
  config.host_name = HostName(root);
  if (root.isMember("history_keep_raw"))
    config.history_keep_raw = Duration(root["history_keep_raw"], "history_keep_raw");
  if (root.isMember("history_keep_summaries"))
    config.history_keep_summaries = Duration(root["history_keep_summaries"], "history_keep_summaries");
  config.history_keep_minute_summaries = config.history_keep_summaries;
  if (root.isMember("history_keep_minute_summaries")) {
    config.history_keep_minute_summaries =
        Duration(root["history_keep_minute_summaries"], "history_keep_minute_summaries");
    // An hour's summary is read where its minutes are gone, never the other way round.
    if (config.history_keep_minute_summaries > config.history_keep_summaries)
      Fail("history_keep_minute_summaries",
           "must not be longer than history_keep_summaries (" +
               (root.isMember("history_keep_summaries") ? "\"" + root["history_keep_summaries"].asString() + "\""
                                                        : std::string("\"10y\" by default")) +
               ")");
  }
  if (root.isMember("bacnet")) {
    config.bacnet = ParseBacnet(root["bacnet"]);
    config.binding = ParseBinding(root["bacnet"]);
  }
  if (root.isMember("mqtt")) config.mqtt = ParseMqttSettings(root["mqtt"], config.host_name, base);
  // Every device's exchange binds its own socket: one fixed port serves one device.
  if (config.bacnet.local_port != 0 && config.devices.size() > 1)
    Fail("bacnet.local_port", "a fixed local port serves one device only; use 0 with several devices");
  return config;
}

HostConfig LoadHostConfig(const std::string& path, const std::string& base) {
  std::string text;
  try {
    text = ReadRegularFile(path, kMaxHostConfigBytes);
  } catch (const std::runtime_error& error) {
    throw ConfigError(std::string("cannot read configuration file ") + error.what());
  }
  try {
    return ParseHostConfig(text, base);
  } catch (const ConfigError& error) {
    throw ConfigError(path + ": " + error.what());
  }
}

}  // namespace loophost
