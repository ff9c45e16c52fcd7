#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host_program/config/host_config.h"
#include "host_program/plugins/plugin_library.h"

namespace loophost {

// The configuration's plug-ins, loaded, with a provider for every device's
// model. Unloads them when it goes: every device must be gone by then.
class PluginSet {
 public:
  // Throws PluginError for a library that cannot serve or that provides a
  // model an earlier one does, ConfigError for a device whose model no
  // library provides.
  explicit PluginSet(const HostConfig& config);

  const OrvSocketDeviceProvider& ProviderFor(const std::string& model) const;
  bool Provides(const std::string& model) const;

 private:
  std::vector<std::unique_ptr<PluginLibrary>> libraries_;
};

}  // namespace loophost
