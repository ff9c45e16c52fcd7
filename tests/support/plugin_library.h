#pragma once

#include <dlfcn.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "orv_bacnet_device.h"
#include "provider_entry.h"

// The plug-in loaded as a host loads it; unloaded when this goes.
class PluginLibrary {
 public:
  explicit PluginLibrary(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) throw std::runtime_error(dlerror());
  }
  ~PluginLibrary() { dlclose(handle_); }
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  GetProviders Entry() const { return reinterpret_cast<GetProviders>(dlsym(handle_, kGetProvidersSymbol)); }
  std::unique_ptr<OrvSocketDevice> Create() const {
    const auto providers = Entry()();
    const auto* provider = dynamic_cast<const OrvSocketDeviceProvider*>(providers.at(0).get());
    if (!provider) throw std::runtime_error("no socket device provider");
    return std::unique_ptr<OrvSocketDevice>(provider->create());
  }

 private:
  void* handle_;
};
