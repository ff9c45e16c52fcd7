#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bacnet/host_adapter/bacnet_ip_exchange.h"
#include "bacnet/client/client_settings.h"
#include "host_program/config/binding_settings.h"
#include "host_program/binding/foreign_device_link.h"

namespace loophost {

// A BACnet/IP exchange that also takes "device:INSTANCE" for a peer: before
// its first read it finds the device with a Who-Is for that instance, and
// again after binding.rediscover_after consecutive reads that went
// unanswered (a timeout or a failed send; each ends the loop device's pass).
// A Who-Is goes to each address at once (or, with a link, to its BBMD,
// which distributes it), waits settings.timeout for the I-Am and is sent
// settings.retries + 1 times at most; the stop ends every wait at once. A device not found fails the read as a timeout and is
// sought again at the next. Logged on std::cout, one line each, once per
// change: "bacnet <device name> device:N: found at <address>", "... moved
// from <address> to <address>" and "... not found by Who-Is". Any other
// peer goes to the exchange as it is.
// `on_address` (when given) is told, on the reading thread, where the
// requests go whenever that becomes known or changes: at the first request
// to a "host:port" peer, and each time a device bound by instance is found
// at another address than before.
using AddressObserver = std::function<void(const std::string& address)>;
std::unique_ptr<BacnetExchange> MakeInstanceBoundExchange(const bacnet::ClientSettings& settings,
                                                          const BindingSettings& binding,
                                                          bacnet::ExchangeHooks hooks,
                                                          std::shared_ptr<ForeignDeviceLink> link = nullptr,
                                                          AddressObserver on_address = {});

}  // namespace loophost
