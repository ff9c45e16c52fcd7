#include "bacnet/host_adapter/exchange_hooks.h"

#include <iostream>
#include <sstream>

namespace bacnet {

void ExchangeHooks::Log(const std::string& peer, const std::string& text) const {
  std::ostringstream line;
  line << "bacnet ";
  if (device_name) line << device_name() << ' ';
  // One write with its newline, so concurrent devices' lines never mix.
  line << peer << ": " << text << '\n';
  std::cout << line.str() << std::flush;
}

}  // namespace bacnet
