#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "bacnet/transport/exchange_stop.h"
#include "bacnet/transport/udp_transport.h"

namespace bacnet {

struct Registration {
  enum class Kind { kAccepted, kRefused, kNoAnswer };
  Kind kind = Kind::kNoAnswer;
  std::string result;  // the BVLC-Result's name, when one came
};

// Registers the socket's address as a foreign device with the BBMD for
// time_to_live seconds and waits `wait` for its BVLC-Result; other
// datagrams are passed over. Raising stop (when given; the socket's own
// waits should end by it too) ends the wait as unanswered. Throws
// std::runtime_error when the request cannot be sent.
Registration RegisterForeignDevice(UdpTransport& socket, const Endpoint& bbmd, std::uint16_t time_to_live,
                                   std::chrono::milliseconds wait,
                                   std::shared_ptr<const ExchangeStop> stop = nullptr);

// For a registration that was not accepted: "the BBMD <address> refused the
// registration (<result>)" or "the BBMD <address> did not answer the
// registration", with " (<why>)" when the result says why.
std::string RegistrationFailureText(const Endpoint& bbmd, const Registration& registration);

}  // namespace bacnet
