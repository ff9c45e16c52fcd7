#include "host_program/plugins/plugin_set.h"

#include <map>

#include "provider.h"

namespace loophost {

PluginSet::PluginSet(const HostConfig& config) {
  // One plug-in per model: with two, which code a device ran would hang on
  // the order of the list.
  std::map<std::string, std::string> file_of_model;
  for (const std::string& path : config.plugins) {
    libraries_.push_back(std::make_unique<PluginLibrary>(path));
    for (const std::string& model : libraries_.back()->Models()) {
      const auto [earlier, first] = file_of_model.emplace(model, path);
      if (!first)
        throw PluginError("plug-in " + path + ": provides model \"" + model + "\", which plug-in " +
                          earlier->second + " provides too");
    }
  }
  for (std::size_t i = 0; i < config.devices.size(); ++i) {
    const std::string& model = config.devices[i].model;
    bool provided = false;
    std::string loaded;
    for (const auto& library : libraries_) {
      provided = provided || library->ProviderFor(model) != nullptr;
      for (const std::string& name : library->Models()) loaded += (loaded.empty() ? "" : ", ") + name;
    }
    if (!provided)
      throw ConfigError("configuration key \"devices[" + std::to_string(i) +
                        "].model\": no loaded plug-in provides model \"" + model +
                        "\" (loaded models: " + loaded + ")");
  }
}

bool PluginSet::Provides(const std::string& model) const {
  for (const auto& library : libraries_)
    if (library->ProviderFor(model)) return true;
  return false;
}

// The constructor has already found a provider for each configured device's model, so the throw is
// for other models.
const OrvSocketDeviceProvider& PluginSet::ProviderFor(const std::string& model) const {
  for (const auto& library : libraries_)
    if (const OrvSocketDeviceProvider* provider = library->ProviderFor(model)) return *provider;
  throw ConfigError("no loaded plug-in provides model \"" + model + "\"");
}

}  // namespace loophost
