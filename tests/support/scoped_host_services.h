#pragma once

#include <memory>
#include <utility>

#include "host_services.h"

// Installs host services for its own life and puts back what was installed
// before, so a test that fails early leaves no services to the next one.
class ScopedHostServices {
 public:
  explicit ScopedHostServices(std::shared_ptr<HostServices> services) : previous_(InstalledHostServices()) {
    InstallHostServices(std::move(services));
  }
  ~ScopedHostServices() { InstallHostServices(previous_); }
  ScopedHostServices(const ScopedHostServices&) = delete;
  ScopedHostServices& operator=(const ScopedHostServices&) = delete;

 private:
  std::shared_ptr<HostServices> previous_;
};
