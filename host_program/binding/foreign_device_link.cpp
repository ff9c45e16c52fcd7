#include "host_program/binding/foreign_device_link.h"

#include <stdexcept>

#include "bacnet/transport/posix_udp_transport.h"
#include "host_program/binding/tell_bacnet.h"

namespace loophost {
namespace {

// Where the socket binds: the address given, or the one the system routes
// to the BBMD through; any port.
bacnet::Endpoint LocalFor(const std::string& local_address, const bacnet::Endpoint& bbmd) {
  if (!local_address.empty()) {
    const bacnet::Decoded<bacnet::Endpoint> given = bacnet::ResolveEndpoint(local_address, 0);
    if (!given) throw std::runtime_error("bad bacnet.local_address: " + given.error());
    return given.value();
  }
  std::string error;
  const std::optional<std::uint32_t> source = bacnet::RouteSourceAddress(bbmd, error);
  if (!source) throw std::runtime_error("no route to the BBMD " + bbmd.ToString() + ": " + error);
  return bacnet::Endpoint{*source, 0};
}

}  // namespace

ForeignDeviceLink::ForeignDeviceLink(const std::string& local_address, const bacnet::Endpoint& bbmd,
                                     std::uint16_t time_to_live, std::chrono::milliseconds wait)
    : device_(LocalFor(local_address, bbmd), bbmd, time_to_live, wait,
              [this](const bacnet::Registration& registration) { Told(registration); }) {}

void ForeignDeviceLink::Told(const bacnet::Registration& registration) {
  if (told_ == registration.kind) return;
  told_ = registration.kind;
  if (registration.kind != bacnet::Registration::Kind::kAccepted)
    return TellBacnet(Priority::kWarning, bacnet::RegistrationFailureText(device_.Bbmd(), registration));
  TellBacnet(Priority::kInfo, "registered as a foreign device with the BBMD " + device_.Bbmd().ToString() +
                                  " for " + std::to_string(device_.TimeToLive()) + " s");
}

}  // namespace loophost
