#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bacnet/client/client_settings.h"
#include "bacnet/host_adapter/exchange_hooks.h"
#include "bacnet/host_adapter/read_report.h"
#include "bacnet/transport/exchange_stop.h"
#include "bacnet/transport/name_lookup.h"
#include "host_services.h"

namespace bacnet {

// A ReadProperty exchange spoken as BACnet/IP over its own UDP socket, bound
// on the first request. A request unanswered within settings.timeout is sent
// again with the same invoke id, up to settings.retries times; a reply to
// any of the sends is taken once. A host name (the peer's, the local
// address) is looked up on a thread of its own: a read waits for it within
// its own bound, timeout x (retries + 1), which the lookup's time counts
// against, and a stop ends that wait too. Only the value, or an Error, Reject or
// Abort for the request, ends the wait early: anything else from the peer is
// skipped. Failures are logged on std::cout, one line each:
// "bacnet <peer>: <reason>", or "bacnet <device name> <peer>: <reason>".
// Host names are looked up by resolver (none: the system's, getaddrinfo).
std::unique_ptr<BacnetExchange> MakeBacnetIpExchange(const ClientSettings& settings,
                                                     ExchangeHooks hooks = {},
                                                     Resolver resolver = {});

}  // namespace bacnet
