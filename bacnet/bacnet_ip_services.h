#pragma once

#include <memory>

#include "client_settings.h"
#include "host_services.h"

namespace bacnet {

// Host services that speak BACnet/IP; everything else stays the default
// no-op. A host program derives from it to add its storage and alarms.
class BacnetIpServices : public HostServices {
 public:
  explicit BacnetIpServices(ClientSettings settings = {});

  std::unique_ptr<BacnetExchange> OpenBacnetExchange() override;
  const ClientSettings& Settings() const { return settings_; }

 private:
  ClientSettings settings_;
};

}  // namespace bacnet
