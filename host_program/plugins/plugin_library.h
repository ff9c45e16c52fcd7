#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class OrvSocketDevice;
class OrvSocketDeviceProvider;
class Provider;

namespace loophost {

// Carries the library's file name in its text.
class PluginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Destroys a device through its virtual destructor, which stops its thread.
struct DeviceDeleter {
  void operator()(OrvSocketDevice* device) const;
};
using DevicePtr = std::unique_ptr<OrvSocketDevice, DeviceDeleter>;

// One plug-in library, loaded with RTLD_NOW | RTLD_LOCAL, and its providers.
// The providers' code lives in the library: they are released before it is
// unloaded. Devices it created must be gone before this is destroyed.
class PluginLibrary {
 public:
  explicit PluginLibrary(const std::string& path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  const std::string& Path() const { return path_; }
  // The provider creating devices of this model, or null.
  const OrvSocketDeviceProvider* ProviderFor(const std::string& model) const;
  std::vector<std::string> Models() const;

 private:
  struct Entry {
    std::string model;
    const OrvSocketDeviceProvider* provider;
  };

  std::string path_;
  void* handle_ = nullptr;
  std::vector<std::shared_ptr<Provider>> providers_;
  std::vector<Entry> entries_;
};

// Creates a device, turning the plug-in's exceptions into a PluginError
// "creating <what> failed: ...".
DevicePtr CreateDevice(const OrvSocketDeviceProvider& provider, const std::string& what);

}  // namespace loophost
