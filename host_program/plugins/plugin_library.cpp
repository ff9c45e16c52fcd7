#include "host_program/plugins/plugin_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <exception>

#include "orv_socket_device.h"
#include "provider_entry.h"

namespace loophost {
namespace {

std::string LastDlError() {
  const char* error = dlerror();
  return error ? error : "unknown error";
}

}  // namespace

// Defined here because the header only declares the device class, and delete needs the complete
// type to reach its destructor.
void DeviceDeleter::operator()(OrvSocketDevice* device) const { delete device; }

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
  // dlopen would wait at a FIFO for its writer.
  struct stat facts {};
  if (stat(path.c_str(), &facts) == 0 && !S_ISREG(facts.st_mode))
    throw PluginError("plug-in " + path + ": cannot load: not a regular file");
  dlerror();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw PluginError("plug-in " + path + ": cannot load: " + LastDlError());
  try {
    dlerror();
    void* symbol = dlsym(handle_, kGetProvidersSymbol);
    if (!symbol) throw PluginError("plug-in " + path + ": has no get_providers");
    try {
      providers_ = reinterpret_cast<GetProviders>(symbol)();
    } catch (const std::exception& error) {
      throw PluginError("plug-in " + path + ": get_providers failed: " + error.what());
    }
    // A provider names no model: a device it creates, never set up, tells it.
    for (const auto& provider : providers_) {
      const auto* device_provider = dynamic_cast<const OrvSocketDeviceProvider*>(provider.get());
      if (!device_provider) continue;
      const DevicePtr probe = CreateDevice(*device_provider, "a device of plug-in " + path);
      if (probe) entries_.push_back({probe->DeviceType(), device_provider});
    }
    if (entries_.empty()) throw PluginError("plug-in " + path + ": returned no device provider");
  } catch (...) {
    providers_.clear();
    dlclose(handle_);
    throw;
  }
}

PluginLibrary::~PluginLibrary() {
  entries_.clear();
  providers_.clear();
  dlclose(handle_);
}

const OrvSocketDeviceProvider* PluginLibrary::ProviderFor(const std::string& model) const {
  for (const Entry& entry : entries_)
    if (entry.model == model) return entry.provider;
  return nullptr;
}

std::vector<std::string> PluginLibrary::Models() const {
  std::vector<std::string> models;
  for (const Entry& entry : entries_) models.push_back(entry.model);
  return models;
}

DevicePtr CreateDevice(const OrvSocketDeviceProvider& provider, const std::string& what) {
  try {
    return DevicePtr(provider.create());
  } catch (const std::exception& error) {
    throw PluginError("creating " + what + " failed: " + error.what());
  }
}

}  // namespace loophost
