#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace loophost {

// How a device whose peer_address is "device:INSTANCE" is found: the
// addresses its Who-Is goes to, or the BBMD that distributes it for this
// host, registered as a foreign device; and after how many consecutive
// passes without an answer its address is sought again.
struct BindingSettings {
  std::vector<std::string> who_is_to;  // "host:port" each; empty: the interface's broadcast
  unsigned rediscover_after = 3;
  std::string bbmd;               // "host:port"; empty: none
  std::uint16_t bbmd_ttl_s = 60;  // the registration's time-to-live
};

}  // namespace loophost
