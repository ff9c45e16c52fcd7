#include "host_program/commands/bbmd_search.h"

#include <chrono>

#include "bacnet/client/foreign_registration.h"
#include "bacnet/client/peer_endpoint.h"
#include "host_program/log/host_message.h"

namespace loophost {
namespace {

// How long the BBMD has to answer a registration.
constexpr std::chrono::seconds kRegistrationWait(2);

}  // namespace

OptionSpec BbmdOption() {
  return {"bbmd", "HOST:PORT",
          "register as a foreign device with this BBMD and have it distribute the Who-Is"};
}

OptionSpec TtlOption() {
  return {"ttl", "S", "the registration's time-to-live in seconds, 10 to 65535 (default 60)"};
}

std::optional<BbmdSearch> BbmdSearchOf(const ParsedOptions& options) {
  if (!options.Has("bbmd")) {
    if (options.Has("ttl")) throw UsageError("--ttl goes with --bbmd");
    return std::nullopt;
  }
  const auto ttl = options.Integer("ttl", 10, 65535).value_or(60);
  return BbmdSearch{bacnet::PeerEndpoint(*options.Value("bbmd")), static_cast<std::uint16_t>(ttl)};
}

bool RegisterForSearch(bacnet::UdpTransport& socket, const BbmdSearch& search) {
  const bacnet::Registration registration =
      bacnet::RegisterForeignDevice(socket, search.bbmd, search.time_to_live, kRegistrationWait);
  if (registration.kind == bacnet::Registration::Kind::kAccepted) return true;
  Tell(Priority::kError, {{kPeerField, search.bbmd.ToString()}}, "%s",
       bacnet::RegistrationFailureText(search.bbmd, registration).c_str());
  return false;
}

}  // namespace loophost
