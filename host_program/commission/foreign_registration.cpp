/*
 * Asks a BBMD to accept the socket as a foreign device, and words the failure when it doesn't. One
 * request is sent, then datagrams are read until the BBMD's own result arrives or the deadline
 * passes. A refusal or silence comes back as a Registration, while a failed send throws.
 */
#include "host_program/commission/foreign_registration.h"

#include <optional>
#include <stdexcept>

#include "bacnet/codec/bvlc_control.h"

namespace loophost {

Registration RegisterForeignDevice(bacnet::UdpTransport& socket, const bacnet::Endpoint& bbmd,
                                   std::uint16_t time_to_live,
                                   std::chrono::steady_clock::time_point until) {
  std::string error;
  if (!socket.SendTo(bbmd, bacnet::EncodeRegisterForeignDevice(time_to_live), error))
    throw std::runtime_error("cannot send Register-Foreign-Device to " + bbmd.ToString() + ": " +
                             error);
  // until is a fixed point in time, so unrelated datagrams don't prolong the wait.
  while (const std::optional<bacnet::Datagram> datagram = socket.ReceiveUntil(until)) {
    // A result from any other endpoint says nothing about this registration.
    if (datagram->from != bbmd) continue;
    const auto result = bacnet::DecodeBvlcResult(datagram->bytes.data(), datagram->bytes.size());
    if (!result) continue;
    const bool accepted = result.value() == bacnet::BvlcResultCode::kSuccessfulCompletion;
    return Registration{accepted ? Registration::Kind::kAccepted : Registration::Kind::kRefused,
                        bacnet::BvlcResultName(result.value())};
  }
  // The default is kNoAnswer with an empty result, which the text below then gives without
  // brackets.
  return Registration{};
}

std::string RegistrationFailureText(const bacnet::Endpoint& bbmd, const Registration& registration) {
  const std::string named = "the BBMD " + bbmd.ToString();
  if (registration.kind == Registration::Kind::kRefused)
    return named + " refused the registration (" + registration.result + ")";
  return named + " did not answer the registration" +
         (registration.result.empty() ? "" : " (" + registration.result + ")");
}

}  // namespace loophost
