#include <chrono>
#include <cstdio>
#include <memory>

#include "host_program/cli/command_line.h"
#include "host_program/cli/exit_codes.h"
#include "host_program/commands/commands.h"
#include "host_program/commission/commission_text.h"
#include "host_program/commission/input_probe.h"
#include "host_program/commission/peer_endpoint.h"
#include "host_program/commission/property_client.h"
#include "loop_record_layout.h"

namespace loophost {
namespace {

const std::vector<OptionSpec> kOptions = {
    {"address", "LOCAL_ADDRESS", "the IPv4 address to send from (default: the route's)"},
    {"timeout-ms", "N", "how long each request waits for its answer, 50 to 10000 (default 1000)"},
    {"json", "", "print one JSON object instead of the table"},
};

constexpr const char* kSummary =
    "Reads present-value, object-name, units, status-flags, reliability and out-of-service of\n"
    "the loop device's seven analog inputs from PEER (\"host\" or \"host:port\") and gives each a\n"
    "verdict: in service, missing (the device's error), out of service, unreliable (the\n"
    "reliability), no answer or unusable. Each request is sent twice at most.\n"
    "Exit 0 only when all seven are in service, 1 otherwise, 2 for a wrong command line.\n";

constexpr unsigned kAttempts = 2;

}  // namespace

int ProbeCommand(const std::vector<std::string>& args) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(HelpText("loophost probe PEER [options]", kSummary, kOptions).c_str(), stdout);
    return kExitOk;
  }
  if (args.empty() || args[0].rfind("--", 0) == 0) throw UsageError("probe needs a PEER first");
  const std::string peer_text = args[0];
  const ParsedOptions options(std::vector<std::string>(args.begin() + 1, args.end()), kOptions);
  if (peer_text.rfind("device:", 0) == 0)
    throw UsageError("a peer by device instance is not taken yet; \"loophost discover\" finds its address");
  const std::chrono::milliseconds timeout(options.Integer("timeout-ms", 50, 10000).value_or(1000));
  const bacnet::Endpoint peer = PeerEndpoint(peer_text);
  const std::unique_ptr<bacnet::UdpTransport> socket =
      OpenCommissioningSocket(options.Value("address").value_or(""), peer);
  PropertyClient client(*socket, peer, timeout, kAttempts);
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
