#pragma once

#include <cstdint>
#include <optional>

#include "bacnet/transport/udp_transport.h"
#include "host_program/cli/command_line.h"

namespace loophost {

// discover's and probe's search through a BBMD: --bbmd HOST:PORT and its
// registration's --ttl S (functions: the commands' option tables are made
// at start-up, in an order across files that nothing fixes).
OptionSpec BbmdOption();
OptionSpec TtlOption();

struct BbmdSearch {
  bacnet::Endpoint bbmd;
  std::uint16_t time_to_live = 60;
};

// Nothing without --bbmd; throws UsageError for --ttl without it or out of
// range, std::runtime_error for an address that is no peer's.
std::optional<BbmdSearch> BbmdSearchOf(const ParsedOptions& options);

// Registers the socket as a foreign device with the BBMD, which has 2 s to
// answer; false, told on standard error, when it is not accepted.
bool RegisterForSearch(bacnet::UdpTransport& socket, const BbmdSearch& search);

}  // namespace loophost
