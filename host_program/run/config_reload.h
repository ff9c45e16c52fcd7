#pragma once

#include <optional>
#include <string>

#include "host_program/config/host_config.h"
#include "host_program/plugins/plugin_set.h"

namespace loophost {

// The configuration file read again (SIGHUP), relative paths against
// `base`, as the run started with it. Its devices may change; the plug-ins,
// the working directory, the history database and the BACnet settings may
// not (they hold for the whole run). A file that fails a check, or names a
// model no loaded plug-in provides, is told on standard error and gives
// nothing: the run goes on unchanged.
std::optional<HostConfig> ReloadConfig(const std::string& path, const std::string& base,
                                       const HostConfig& running, const PluginSet& plugins);

}  // namespace loophost
