#include "bacnet/host_adapter/bacnet_ip_services.h"

#include <utility>

#include "bacnet/host_adapter/bacnet_ip_exchange.h"

namespace bacnet {

BacnetIpServices::BacnetIpServices(ClientSettings settings) : settings_(std::move(settings)) {}

std::unique_ptr<BacnetExchange> BacnetIpServices::OpenBacnetExchange(const OrvVDevice&) {
  return MakeBacnetIpExchange(settings_, ExchangeHooks{stop_, {}, {}});
}

}  // namespace bacnet
