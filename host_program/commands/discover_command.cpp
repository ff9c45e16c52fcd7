#include <chrono>
#include <cstdio>
#include <memory>

#include "host_program/cli/command_line.h"
#include "host_program/cli/exit_codes.h"
#include "host_program/commands/bbmd_search.h"
#include "host_program/commands/commands.h"
#include "host_program/commission/commission_text.h"
#include "bacnet/client/discovery.h"
#include "bacnet/client/peer_endpoint.h"

namespace loophost {
namespace {

const std::vector<OptionSpec> kOptions = {
    {"address", "LOCAL_ADDRESS",
     "the interface's IPv4 address to send from; Who-Is goes to its directed broadcast "
     "(default: the address of the default route)"},
    {"port", "P", "the devices' UDP port (default 47808)"},
    {"to", "HOST:PORT", "send the Who-Is to this one address instead of broadcasting it"},
    BbmdOption(),
    TtlOption(),
    {"seconds", "N", "how long to collect I-Am answers, 1 to 60 (default 3)"},
    {"low", "L", "lowest device instance asked for (with --high)"},
    {"high", "H", "highest device instance asked for (with --low)"},
    {"json", "", "print one JSON object instead of lines"},
};

constexpr const char* kSummary =
    "Finds BACnet/IP devices: sends one Who-Is (global, or for the instances L to H) and lists\n"
    "each I-Am: device instance, address and port, vendor id, maximum APDU and segmentation.\n"
    "Exit 0 when a device answered, 1 when none did, 2 for a wrong command line.\n";

}  // namespace

int DiscoverCommand(const std::vector<std::string>& args) {
  const ParsedOptions options(args, kOptions);
  if (PrintHelpWhenAsked(options, "loophost discover [options]", kSummary, kOptions)) return kExitOk;
  const long long seconds = options.Integer("seconds", 1, 60).value_or(3);
  const std::optional<long long> low = options.Integer("low", 0, bacnet::kMaxInstance);
  const std::optional<long long> high = options.Integer("high", 0, bacnet::kMaxInstance);
  if (low.has_value() != high.has_value()) throw UsageError("--low and --high go together");
  if (low && *low > *high) throw UsageError("--low is above --high");
  std::optional<bacnet::WhoIsRange> range;
  if (low) range = bacnet::WhoIsRange{static_cast<std::uint32_t>(*low), static_cast<std::uint32_t>(*high)};
  const auto port = static_cast<std::uint16_t>(options.Integer("port", 1, 65535).value_or(47808));
  const bool through_bbmd = options.Has("bbmd");
  if (options.Has("to") && through_bbmd) throw UsageError("--to and --bbmd exclude each other");
  if ((options.Has("to") || through_bbmd) && options.Has("port"))
    throw UsageError("--to and --bbmd name their own port");
  const std::optional<BbmdSearch> search = BbmdSearchOf(options);

  const std::optional<std::string> to = options.Value("to");
  const std::optional<bacnet::Endpoint> unicast =
      search ? std::optional<bacnet::Endpoint>(search->bbmd)
      : to   ? std::optional<bacnet::Endpoint>(bacnet::PeerEndpoint(*to))
             : std::nullopt;
  const std::unique_ptr<bacnet::UdpTransport> socket =
      bacnet::OpenCommissioningSocket(options.Value("address").value_or(""), unicast);
  const bacnet::Endpoint target = unicast ? *unicast : bacnet::DirectedBroadcast(*socket, port);
  if (search && !RegisterForSearch(*socket, *search)) return kExitFailure;
  const bacnet::WhoIsSending sending = search ? bacnet::WhoIsSending::kThroughBbmd
                                       : to   ? bacnet::WhoIsSending::kUnicast
                                              : bacnet::WhoIsSending::kBroadcast;
  // One Who-Is, its answers collected for the whole time.
  const bacnet::RequestTiming timing{std::chrono::seconds(seconds), 0};
  const bacnet::Discovery discovery =
      bacnet::Discover(*socket, {bacnet::WhoIsTarget{target, sending}}, range, timing, timing.Deadline());
  const std::string text = options.Has("json") ? DiscoveryJson(discovery) : DiscoveryText(discovery);
  std::fputs(text.c_str(), stdout);
  return discovery.devices.empty() ? kExitFailure : kExitOk;
}

}  // namespace loophost
