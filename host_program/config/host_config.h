#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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
  std::string history_db;         // an SQLite file's path, or a PostgreSQL URI
  std::string status_file;        // empty: none
  std::string host_name;          // every stored entry carries it; default the machine's
  // History entries older than this many seconds are deleted; none: kept.
  std::optional<std::int64_t> history_keep_raw;
  // Summaries of spans that ended longer ago than this are deleted.
  std::int64_t history_keep_summaries = kDefaultKeepSummaries;
  // The same for minute summaries, at most history_keep_summaries; by default that.
  std::int64_t history_keep_minute_summaries = kDefaultKeepSummaries;
  bacnet::ClientSettings bacnet;     // the "bacnet" block
  std::optional<MqttSettings> mqtt;  // the "mqtt" block; none: nothing is published
  BindingSettings binding;           // the same block's "who_is_to" and "rediscover_after"
};

// Carries the offending key ("devices[0].data_id") in each problem's text;
// its own text is the problems, one a line.
class ConfigError : public std::runtime_error {
 public:
  explicit ConfigError(const std::string& problem);
  explicit ConfigError(std::vector<std::string> problems);
  const std::vector<std::string>& Problems() const { return problems_; }

 private:
  std::vector<std::string> problems_;
};

// Larger configuration files are refused; one of a thousand devices is a few hundred kB.
constexpr std::size_t kMaxHostConfigBytes = 16u << 20;

// Every key is checked, and a ConfigError names all the problems found.
// Nothing is opened but the files the mqtt block names, which are read.
HostConfig ParseHostConfig(const std::string& json_text, const std::string& base = "");
// Reads a regular file of at most kMaxHostConfigBytes, opened without
// waiting: a FIFO or a device at the path is refused at once. Each problem
// begins with the path.
HostConfig LoadHostConfig(const std::string& path, const std::string& base = "");

// The same file's every problem, without throwing, and what could be read
// of it (the plug-ins, for one, to be examined too).
struct ConfigCheck {
  HostConfig config;
  std::vector<std::string> problems;  // none: the configuration is good
};
ConfigCheck CheckHostConfig(const std::string& path, const std::string& base = "");

}  // namespace loophost
