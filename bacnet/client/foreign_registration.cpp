#include "bacnet/client/foreign_registration.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "bacnet/client/request_engine.h"
#include "bacnet/codec/bvlc_control.h"

namespace bacnet {
namespace {

// The BBMD's BVLC-Result.
class ResultAnswer final : public Answer {
 public:
  explicit ResultAnswer(const Endpoint& bbmd) : bbmd_(bbmd) {}

  Take Judge(const Endpoint& from, const std::uint8_t* data, std::size_t size) override {
    if (from != bbmd_) return Take::kSkip;
    const auto result = DecodeBvlcResult(data, size);
    if (!result) return Take::kSkip;
    const bool accepted = result.value() == BvlcResultCode::kSuccessfulCompletion;
    registration_ = Registration{accepted ? Registration::Kind::kAccepted : Registration::Kind::kRefused,
                                 BvlcResultName(result.value())};
    return Take::kDone;
  }

  const Registration& Result() const { return registration_; }

 private:
  const Endpoint bbmd_;
  Registration registration_;
};

}  // namespace

Registration RegisterForeignDevice(UdpTransport& socket, const Endpoint& bbmd, std::uint16_t time_to_live,
                                   std::chrono::milliseconds wait, std::shared_ptr<const ExchangeStop> stop) {
  ResultAnswer answer(bbmd);
  RequestEngine engine(socket, std::move(stop));
  const Ending ending = engine.Exchange({Outgoing{bbmd, EncodeRegisterForeignDevice(time_to_live)}},
                                        RequestTiming{wait, 0}, answer);
  if (ending.kind == Ending::Kind::kSendFailure)
    throw std::runtime_error("cannot send Register-Foreign-Device to " + bbmd.ToString() + ": " +
                             ending.error);
  return answer.Result();
}

std::string RegistrationFailureText(const Endpoint& bbmd, const Registration& registration) {
  const std::string named = "the BBMD " + bbmd.ToString();
  if (registration.kind == Registration::Kind::kRefused)
    return named + " refused the registration (" + registration.result + ")";
  return named + " did not answer the registration" +
         (registration.result.empty() ? "" : " (" + registration.result + ")");
}

}  // namespace bacnet
