#include "bacnet/client/property_client.h"

#include <utility>

#include "bacnet/client/read_property_answer.h"
#include "bacnet/codec/message.h"
#include "bacnet/codec/read_property.h"

namespace bacnet {

PropertyClient::PropertyClient(UdpTransport& socket, const Endpoint& peer, RequestTiming timing,
                               std::shared_ptr<const ExchangeStop> stop)
    : peer_(peer), timing_(timing), engine_(socket, std::move(stop)) {}

std::optional<PropertyReply> PropertyClient::Read(const PropertyReference& reference) {
  const std::uint8_t invoke_id = engine_.NextInvokeId();
  ReadPropertyAnswer<PropertyReply> answer(peer_, invoke_id, reference);
  const Ending ending = engine_.Exchange(
      {Outgoing{peer_, EncodeUnicastMessage(true, EncodeReadPropertyRequest(invoke_id, reference))}}, timing_,
      answer);
  if (ending.kind == Ending::Kind::kAnswered) return answer.Answered();
  if (ending.kind == Ending::Kind::kTimeout) return answer.LastMalformed();
  return std::nullopt;
}

}  // namespace bacnet
