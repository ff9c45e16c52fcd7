#pragma once

#include "host_export.h"
#include "orv_socket_device.h"

// The host's plug-in contract: a plug-in hands out providers, a provider
// creates devices that the caller owns.
class ORV_HOST_API Provider {
 public:
  virtual ~Provider();
};

class ORV_HOST_API OrvSocketDeviceProvider : public Provider {
 public:
  ~OrvSocketDeviceProvider() override;
  virtual OrvSocketDevice* create() const = 0;
};
