#include "device_responder.h"

#include <utility>

#include "bacnet/codec/apdu.h"
#include "bacnet/codec/error_service.h"
#include "bacnet/codec/message.h"
#include "bacnet/codec/read_property.h"
#include "bacnet/codec/who_is.h"

namespace bacnet {

DeviceResponder::DeviceResponder(std::uint32_t device_instance, std::uint32_t vendor_id,
                                 std::map<std::uint32_t, ValueBehaviour> inputs)
    : device_instance_(device_instance), vendor_id_(vendor_id), inputs_(std::move(inputs)) {}

std::optional<DeviceResponder::Reply> DeviceResponder::Answer(const std::uint8_t* data,
                                                              std::size_t size,
                                                              double elapsed_seconds) {
  const Decoded<Message> message = DecodeMessage(data, size);
  if (!message || message->npdu.network_message) return std::nullopt;
  const Decoded<Apdu> apdu = DecodeApdu(message->npdu.apdu, message->npdu.apdu_size);
  if (!apdu) return std::nullopt;
  if (apdu->type == PduType::kConfirmedRequest) {
    if (apdu->service != kServiceReadProperty)
      return Reply{EncodeReject(apdu->invoke_id, kRejectUnrecognizedService), true,
                   apdu->invoke_id};
    return Reply{AnswerReadProperty(apdu->invoke_id, apdu->payload, apdu->payload_size,
                                    elapsed_seconds),
                 true, apdu->invoke_id};
  }
  if (apdu->type == PduType::kUnconfirmedRequest && apdu->service == kServiceWhoIs) {
    const Decoded<WhoIsRange> range = DecodeWhoIs(apdu->payload, apdu->payload_size);
    if (range && range->Contains(device_instance_))
      return Reply{EncodeIAm(IAm{device_instance_, 1476, 3, vendor_id_}), false, 0};
  }
  return std::nullopt;
}

Bytes DeviceResponder::AnswerReadProperty(std::uint8_t invoke_id, const std::uint8_t* data,
                                          std::size_t size, double elapsed_seconds) {
  const Decoded<PropertyReference> reference = DecodeReadPropertyRequest(data, size);
  if (!reference) return EncodeReject(invoke_id, kRejectInvalidTag);
  const auto input = inputs_.find(reference->object.instance);
  if (reference->object.type != kObjectAnalogInput || input == inputs_.end())
    return EncodeError(invoke_id, kServiceReadProperty,
                       ErrorInfo{kErrorClassObject, kErrorCodeUnknownObject});
  if (reference->property != kPropertyPresentValue)
    return EncodeError(invoke_id, kServiceReadProperty,
                       ErrorInfo{kErrorClassProperty, kErrorCodeUnknownProperty});
  if (reference->array_index)
    return EncodeError(invoke_id, kServiceReadProperty,
                       ErrorInfo{kErrorClassProperty, kErrorCodePropertyIsNotAnArray});
  const float value = ValueAt(input->second, elapsed_seconds, reads_[input->first]++);
  return EncodeReadPropertyAck(invoke_id, reference.value(), value);
}

}  // namespace bacnet
