#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <json/value.h>

#include "bacnet/client/client_settings.h"
#include "host_program/config/binding_settings.h"
#include "host_program/config/mqtt_settings.h"

namespace loophost {

struct DeviceConfig {
  std::string model;
  unsigned data_id = 0;
  std::string peer_address;
  Json::Value settings{Json::objectValue};  // handed to InitSetting as it is
};

constexpr std::int64_t kDefaultKeepSummaries = 10LL * 365 * 86400;  // "10y"

// The host program's configuration file. Relative paths are made absolute
// against `base` (an absolute directory), by default the current directory.
struct HostConfig {
  std::vector<std::string> plugins;
  std::vector<DeviceConfig> devices;
  std::string working_directory;  // where the plug-ins find "./ini/"
  std::string history_db;  // an SQLite file's path, or a PostgreSQL URI
  std::string status_file;  // empty: none
  std::string host_name;    // every stored entry carries it; default the machine's
  // History entries older than this many seconds are deleted; none: kept.
  std::optional<std::int64_t> history_keep_raw;
  // Summaries of spans that ended longer ago than this are deleted.
  std::int64_t history_keep_summaries = kDefaultKeepSummaries;
  // The same for minute summaries, at most history_keep_summaries; by default that.
  std::int64_t history_keep_minute_summaries = kDefaultKeepSummaries;
  bacnet::ClientSettings bacnet;  // the "bacnet" block
  std::optional<MqttSettings> mqtt;  // the "mqtt" block; none: nothing is published
  BindingSettings binding;        // the same block's "who_is_to" and "rediscover_after"
};

// Carries the offending key ("devices[0].data_id") in its text.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Larger configuration files are refused; one of a thousand devices is a few hundred kB.
constexpr std::size_t kMaxHostConfigBytes = 16u << 20;

HostConfig ParseHostConfig(const std::string& json_text, const std::string& base = "");
// Reads a regular file of at most kMaxHostConfigBytes, opened without
// waiting: a FIFO or a device at the path is refused at once.
HostConfig LoadHostConfig(const std::string& path, const std::string& base = "");

}  // namespace loophost
