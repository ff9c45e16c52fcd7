#pragma once

#include <string>
#include <vector>

namespace loophost {

// How a device whose peer_address is "device:INSTANCE" is found: the
// addresses its Who-Is goes to, and after how many consecutive passes
// without an answer its address is sought again.
struct BindingSettings {
  std::vector<std::string> who_is_to;  // "host:port" each; empty: the interface's broadcast
  unsigned rediscover_after = 3;
};

}  // namespace loophost
