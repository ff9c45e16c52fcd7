#include "host_program/run/config_reload.h"

#include <cstdio>
#include <exception>

#include "host_program/log/host_message.h"

namespace loophost {
namespace {

// The first key whose value must stay for the whole run but changed, or null.
const char* FixedKeyChanged(const HostConfig& next, const HostConfig& running) {
  if (next.plugins != running.plugins) return "plugins";
  if (next.working_directory != running.working_directory) return "working_directory";
  if (next.history_db != running.history_db) return "history_db";
  if (next.host_name != running.host_name) return "host_name";
  // Its writer holds the path from the start; the removed file would stay behind.
  if (next.status_file != running.status_file) return "status_file";
  if (next.history_keep_raw != running.history_keep_raw) return "history_keep_raw";
  if (next.history_keep_summaries != running.history_keep_summaries) return "history_keep_summaries";
  if (next.history_keep_minute_summaries != running.history_keep_minute_summaries)
    return "history_keep_minute_summaries";
  if (next.bacnet.local_address != running.bacnet.local_address) return "bacnet.local_address";
  if (next.bacnet.local_port != running.bacnet.local_port) return "bacnet.local_port";
  if (next.bacnet.timeout != running.bacnet.timeout) return "bacnet.timeout_ms";
  if (next.bacnet.retries != running.bacnet.retries) return "bacnet.retries";
  if (next.mqtt != running.mqtt) return "mqtt";
  if (next.binding.who_is_to != running.binding.who_is_to) return "bacnet.who_is_to";
  if (next.binding.rediscover_after != running.binding.rediscover_after)
    return "bacnet.rediscover_after";
  if (next.binding.bbmd != running.binding.bbmd) return "bacnet.bbmd";
  if (next.binding.bbmd_ttl_s != running.binding.bbmd_ttl_s) return "bacnet.bbmd_ttl_s";
  return nullptr;
}

}  // namespace

std::optional<HostConfig> ReloadConfig(const std::string& path, const std::string& base,
                                       const HostConfig& running, const PluginSet& plugins) {
  try {
    HostConfig next = LoadHostConfig(path, base);
    if (const char* key = FixedKeyChanged(next, running))
      throw ConfigError("configuration key \"" + std::string(key) +
                        "\": cannot change while loophost runs (restart it)");
    for (std::size_t i = 0; i < next.devices.size(); ++i)
      if (!plugins.Provides(next.devices[i].model))
        throw ConfigError("configuration key \"devices[" + std::to_string(i) +
                          "].model\": no loaded plug-in provides model \"" + next.devices[i].model + "\"");
    return next;
  } catch (const std::exception& error) {
    Tell(Priority::kError, "reload refused, nothing changed: %s", error.what());
    return std::nullopt;
  }
}

}  // namespace loophost
