/*
 * Loads the configured libraries in list order, then checks that each configured device's model
 * has a provider. Lookups walk the libraries in the same order, so where two provide one model,
 * the earlier serves it.
 */
#include "plugin_set.h"

#include "provider.h"

namespace loophost {

PluginSet::PluginSet(const HostConfig& config) {
  for (const std::string& path : config.plugins)
    libraries_.push_back(std::make_unique<PluginLibrary>(path));
  for (std::size_t i = 0; i < config.devices.size(); ++i) {
    const std::string& model = config.devices[i].model;
    bool provided = false;
    std::string loaded;
    for (const auto& library : libraries_) {
      // Once a provider is found the later libraries are not asked, but the loop runs on to gather
      // all model names for the message.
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

std::vector<std::string> PluginSet::Models() const {
  std::vector<std::string> models;
  for (const auto& library : libraries_)
    for (const std::string& model : library->Models()) models.push_back(model);
  return models;
}

// The provider belongs to a library this set owns, so the reference must not outlive the set.
const OrvSocketDeviceProvider& PluginSet::ProviderFor(const std::string& model) const {
  for (const auto& library : libraries_)
    if (const OrvSocketDeviceProvider* provider = library->ProviderFor(model)) return *provider;
  throw ConfigError("no loaded plug-in provides model \"" + model + "\"");
}

}  // namespace loophost
