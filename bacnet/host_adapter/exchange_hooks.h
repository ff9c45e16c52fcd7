#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bacnet/host_adapter/read_report.h"
#include "bacnet/transport/exchange_stop.h"

namespace bacnet {

struct ExchangeHooks {
  std::shared_ptr<const ExchangeStop> stop;  // none: never stopped
  ReadObserver on_read;                      // told how every read ended
  std::function<std::string()> device_name;  // named in log lines before the peer

  bool Stopped() const { return stop && stop->Raised(); }
  // One line on std::cout: "bacnet <peer>: <text>", or
  // "bacnet <device name> <peer>: <text>".
  void Log(const std::string& peer, const std::string& text) const;
};

}  // namespace bacnet
