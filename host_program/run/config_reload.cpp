#include "host_program/run/config_reload.h"

#include <cstdio>
#include <exception>

#include "host_program/config/config_keys.h"
#include "host_program/log/host_message.h"

namespace loophost {
namespace {

// The first key whose value must stay for the whole run but changed, or null.
const char* FixedKeyChanged(const HostConfig& next, const HostConfig& running) {
  for (const ConfigKey& key : ConfigKeys())
    if (key.differs != nullptr && key.differs(next, running)) return key.name;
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
  } catch (const ConfigError& error) {
    for (const std::string& problem : error.Problems())
      Tell(Priority::kError, "reload refused, nothing changed: %s", problem.c_str());
  } catch (const std::exception& error) {
    Tell(Priority::kError, "reload refused, nothing changed: %s", error.what());
  }
  return std::nullopt;
}

}  // namespace loophost
