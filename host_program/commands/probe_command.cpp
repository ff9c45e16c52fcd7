#include <chrono>
#include <cstdio>
#include <memory>

#include "bacnet/client/discovery.h"
#include "bacnet/client/peer_address.h"
#include "bacnet/client/peer_endpoint.h"
#include "bacnet/client/property_client.h"
#include "host_program/cli/command_line.h"
#include "host_program/cli/exit_codes.h"
#include "host_program/commands/bbmd_search.h"
#include "host_program/commands/commands.h"
#include "host_program/commission/commission_text.h"
#include "host_program/commission/input_probe.h"
#include "host_program/log/host_message.h"
#include "loop_record_layout.h"

namespace loophost {
namespace {

const std::vector<OptionSpec> kOptions = {
    {"address", "LOCAL_ADDRESS", "the IPv4 address to send from (default: the route's)"},
    {"port", "P", "for device:INSTANCE, the devices' UDP port the Who-Is goes to (default 47808)"},
    {"to", "HOST:PORT",
     "for device:INSTANCE, send the Who-Is to this one address instead of broadcasting it"},
    BbmdOption(),
    TtlOption(),
    {"seconds", "N", "for device:INSTANCE, how long to wait for its I-Am, 1 to 60 (default 3)"},
    {"timeout-ms", "N", "how long each request waits for its answer, 50 to 10000 (default 1000)"},
    {"json", "", "print one JSON object instead of the table"},
};

constexpr const char* kSummary =
    "Reads present-value, object-name, units, status-flags, reliability and out-of-service of\n"
    "the loop device's seven analog inputs from PEER (\"host\", \"host:port\" or \"device:INSTANCE\",\n"
    "found with a Who-Is to the interface's broadcast, to --to's address, or through --bbmd)\n"
    "and gives each a verdict: in service, missing (the device's error), out of service,\n"
    "unreliable (the reliability), no answer or unusable. Each request is sent twice at most.\n"
    "Exit 0 only when all seven are in service, 1 otherwise, 2 for a wrong command line.\n";

// Each request is sent twice at most.
constexpr unsigned kRetries = 1;

}  // namespace

int ProbeCommand(const std::vector<std::string>& args) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(HelpText("loophost probe PEER [options]", kSummary, kOptions).c_str(), stdout);
    return kExitOk;
  }
  if (args.empty() || args[0].rfind("--", 0) == 0) throw UsageError("probe needs a PEER first");
  const std::string& peer_text = args[0];
  const ParsedOptions options(std::vector<std::string>(args.begin() + 1, args.end()), kOptions);
  const std::chrono::milliseconds timeout(options.Integer("timeout-ms", 50, 10000).value_or(1000));
  const std::optional<std::uint32_t> instance = bacnet::DeviceInstanceOf(peer_text);
  if (!instance && peer_text.rfind("device:", 0) == 0)
    throw UsageError("bad device instance in \"" + peer_text + "\" (0 to 4194303)");
  const long long seconds = options.Integer("seconds", 1, 60).value_or(3);
  const auto port = static_cast<std::uint16_t>(options.Integer("port", 1, 65535).value_or(47808));
  const std::optional<BbmdSearch> search = BbmdSearchOf(options);
  if (search && !instance) throw UsageError("--bbmd goes with a device:INSTANCE peer");
  if (search && options.Has("port")) throw UsageError("--bbmd names its own port");
  const std::optional<std::string> to = options.Value("to");
  if (to && !instance) throw UsageError("--to goes with a device:INSTANCE peer");
  if (to && search) throw UsageError("--to and --bbmd exclude each other");
  if (to && options.Has("port")) throw UsageError("--to names its own port");
  const std::optional<bacnet::Endpoint> given =
      instance ? std::nullopt : std::optional<bacnet::Endpoint>(bacnet::PeerEndpoint(peer_text));
  // The one address the socket sends to, when there is one: the BBMD, --to's or the peer given.
  const std::optional<bacnet::Endpoint> unicast =
      search ? std::optional<bacnet::Endpoint>(search->bbmd)
      : to   ? std::optional<bacnet::Endpoint>(bacnet::PeerEndpoint(*to))
             : given;
  const std::unique_ptr<bacnet::UdpTransport> socket =
      bacnet::OpenCommissioningSocket(options.Value("address").value_or(""), unicast);
  bacnet::Endpoint peer = given.value_or(bacnet::Endpoint{});
  if (instance) {
    if (search && !RegisterForSearch(*socket, *search)) return kExitFailure;
    const bacnet::WhoIsTarget target =
        search ? bacnet::WhoIsTarget{search->bbmd, bacnet::WhoIsSending::kThroughBbmd}
        : to
            ? bacnet::WhoIsTarget{*unicast, bacnet::WhoIsSending::kUnicast}
            : bacnet::WhoIsTarget{bacnet::DirectedBroadcast(*socket, port), bacnet::WhoIsSending::kBroadcast};
    const bacnet::RequestTiming wait{std::chrono::seconds(seconds), 0};
    const bacnet::Discovery found = bacnet::Discover(
        *socket, {target}, bacnet::WhoIsRange{*instance, *instance}, wait, wait.Deadline(), 1);
    if (found.devices.empty()) {
      Tell(Priority::kError, "device %u did not answer Who-Is within %lld s", *instance, seconds);
      return kExitFailure;
    }
    peer = found.devices.front().address;
    if (!options.Has("json")) std::printf("device %u is at %s\n", *instance, peer.ToString().c_str());
  }
  bacnet::PropertyClient client(*socket, peer, bacnet::RequestTiming{timeout, kRetries});
  std::vector<std::uint32_t> instances;
  for (unsigned k = 0; k < loop_layout::kValueCount; ++k) instances.push_back(loop_layout::InputInstance(k));
  const std::vector<InputProbe> probes = ProbeInputs(client, instances);
  const std::string shown = peer.ToString();
  std::fputs((options.Has("json") ? ProbeJson(shown, probes) : ProbeText(shown, probes)).c_str(), stdout);
  for (const InputProbe& probe : probes)
    if (probe.verdict != Verdict::kInService) return kExitFailure;
  return kExitOk;
}

}  // namespace loophost
