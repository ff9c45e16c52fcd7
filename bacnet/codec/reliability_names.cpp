#include "bacnet/codec/reliability_names.h"

#include "bacnet/codec/name_table.h"

namespace bacnet {
namespace {

const NumberName kReliabilities[] = {
    {0, "no-fault-detected"},
    {1, "no-sensor"},
    {2, "over-range"},
    {3, "under-range"},
    {4, "open-loop"},
    {5, "shorted-loop"},
    {6, "no-output"},
    {7, "unreliable-other"},
    {8, "process-error"},
    {9, "multi-state-fault"},
    {10, "configuration-error"},
    {12, "communication-failure"},
    {13, "member-fault"},
    {14, "monitored-object-fault"},
    {15, "tripped"},
    {16, "lamp-failure"},
    {17, "activation-failure"},
    {18, "renew-dhcp-failure"},
    {19, "renew-fd-registration-failure"},
    {20, "restart-auto-negotiation-failure"},
    {21, "restart-failure"},
    {22, "proprietary-command-failure"},
    {23, "faults-listed"},
    {24, "referenced-object-fault"},
    {25, "multi-state-out-of-range"},
};

}  // namespace

std::string ReliabilityName(std::uint32_t reliability) { return NameOrNumber(kReliabilities, reliability); }

std::optional<std::uint32_t> ReliabilityByName(const std::string& name) {
  // Matches the exact spelling: "tripped" gives 15, but "11" gives nothing, so the digits
  // ReliabilityName falls back to cannot be read back here.
  return NumberOfName(kReliabilities, name);
}

}  // namespace bacnet
