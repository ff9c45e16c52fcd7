#pragma once

#include <optional>

#include "bacnet/codec/apdu.h"
#include "bacnet/codec/message.h"
#include "bacnet/codec/read_property.h"
#include "bacnet/transport/udp_transport.h"

namespace bacnet {

inline const PropertyReference kPresentValue22199{ObjectId{kObjectAnalogInput, 22199}, kPropertyPresentValue,
                                                  std::nullopt};

inline ReadPropertyRequest RequestFor22199() {
  return ReadPropertyRequest{OBJECT_ANALOG_INPUT, 22199, PROP_PRESENT_VALUE, BACNET_ARRAY_ALL};
}

// The invoke id of a request the peer received.
inline std::optional<std::uint8_t> InvokeIdOf(const Datagram& request) {
  const Decoded<Message> message = DecodeMessage(request.bytes.data(), request.bytes.size());
  if (!message) return std::nullopt;
  const Decoded<Apdu> apdu = DecodeApdu(message->npdu.apdu, message->npdu.apdu_size);
  // Other PDU types ask for no ack, so they give nullopt just as undecodable octets do.
  if (!apdu || apdu->type != PduType::kConfirmedRequest) return std::nullopt;
  return apdu->invoke_id;
}

inline Bytes AckMessage(std::uint8_t invoke_id, float value,
                        const PropertyReference& reference = kPresentValue22199) {
  return EncodeUnicastMessage(false, EncodeReadPropertyAck(invoke_id, reference, value));
}

}  // namespace bacnet
