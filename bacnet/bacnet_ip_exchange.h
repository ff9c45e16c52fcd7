#pragma once

#include <memory>

#include "client_settings.h"
#include "host_services.h"

namespace bacnet {

// A ReadProperty exchange spoken as BACnet/IP over its own UDP socket, bound
// on the first request. Failures are logged on std::cout, one line each:
// "bacnet <peer>: <reason>".
std::unique_ptr<BacnetExchange> MakeBacnetIpExchange(const ClientSettings& settings);

}  // namespace bacnet
