#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "bacnet/transport/udp_transport.h"

namespace loophost {

struct Registration {
  enum class Kind { kAccepted, kRefused, kNoAnswer };
  Kind kind = Kind::kNoAnswer;
  std::string result;  // the BVLC-Result's name, when one came
};

// Registers the socket's address as a foreign device with the BBMD for
// time_to_live seconds and waits until `until` for its BVLC-Result; other
// datagrams are passed over. Throws std::runtime_error when the request
// cannot be sent.
Registration RegisterForeignDevice(bacnet::UdpTransport& socket, const bacnet::Endpoint& bbmd,
                                   std::uint16_t time_to_live,
                                   std::chrono::steady_clock::time_point until);

// For a registration that was not accepted: "the BBMD <address> refused the
// registration (<result>)" or "the BBMD <address> did not answer the
// registration", with " (<why>)" when the result says why.
std::string RegistrationFailureText(const bacnet::Endpoint& bbmd, const Registration& registration);

}  // namespace loophost
