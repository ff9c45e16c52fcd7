#include "host_program/run/config_reload.h"

#include <cstdio>
#include <exception>

namespace loophost {
namespace {

// The first key whose value must stay for the whole run but changed, or null.
const char* FixedKeyChanged(const HostConfig& next, const HostConfig& running) {
  if (next.plugins != running.plugins) return "plugins";
  if (next.working_directory != running.working_directory) return "working_directory";
  if (next.history_db != running.history_db) return "history_db";
  if (next.host_name != running.host_name) return "host_name";
  if (next.history_keep_raw != running.history_keep_raw) return "history_keep_raw";
  if (next.bacnet.local_address != running.bacnet.local_address) return "bacnet.local_address";
  if (next.bacnet.local_port != running.bacnet.local_port) return "bacnet.local_port";
  if (next.bacnet.timeout != running.bacnet.timeout) return "bacnet.timeout_ms";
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
    std::fprintf(stderr, "loophost: reload refused, nothing changed: %s\n", error.what());
    return std::nullopt;
  }
}

}  // namespace loophost
