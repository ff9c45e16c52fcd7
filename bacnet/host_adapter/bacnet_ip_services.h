#pragma once

#include <memory>

#include "bacnet/host_adapter/client_settings.h"
#include "bacnet/transport/exchange_stop.h"
#include "host_services.h"

namespace bacnet {

// Host services that speak BACnet/IP; everything else stays the default
// no-op. A host program derives from it to add its storage and alarms.
class BacnetIpServices : public HostServices {
 public:
  explicit BacnetIpServices(ClientSettings settings = {});

  std::unique_ptr<BacnetExchange> OpenBacnetExchange(const OrvVDevice& device) override;
  const ClientSettings& Settings() const { return settings_; }

  // Wakes every exchange these services opened that waits for a reply, and
  // makes all of them refuse further requests. For a host about to destroy
  // its devices: none of them then waits for its peer's timeout.
  void StopExchanges() { stop_->Raise(); }

 protected:
  const std::shared_ptr<ExchangeStop>& StopSwitch() const { return stop_; }

 private:
  ClientSettings settings_;
  std::shared_ptr<ExchangeStop> stop_ = std::make_shared<ExchangeStop>();
};

}  // namespace bacnet
