#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "bacnet/client/client_settings.h"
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
  // makes all of them, and any opened later, refuse further requests. For a
  // host about to destroy its devices: none of them then waits for its
  // peer's timeout.
  void StopExchanges();
  // The same for the exchanges of one device, which the host is about to
  // destroy while the others go on.
  void StopExchangesOf(const OrvVDevice& device);

 protected:
  // The switch of the device's exchanges: one per device, so that one can be
  // stopped alone; it lasts as long as an exchange holds it.
  std::shared_ptr<ExchangeStop> StopSwitchFor(const OrvVDevice& device);

 private:
  ClientSettings settings_;
  std::mutex stops_mutex_;
  bool all_stopped_ = false;
  std::map<const OrvVDevice*, std::weak_ptr<ExchangeStop>> stops_;
  std::size_t swept_size_ = 0;  // stops_'s size after the last sweep
};

}  // namespace bacnet
