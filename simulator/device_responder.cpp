#include "device_responder.h"

#include "bacnet/codec/apdu.h"
#include "bacnet/codec/error_service.h"
#include "bacnet/codec/input_properties.h"
#include "bacnet/codec/message.h"
#include "bacnet/codec/read_property.h"
#include "bacnet/codec/who_is.h"

namespace bacnet {
namespace {

// ValueOf needs a case for each entry except out-of-service, which is its default. A property
// added only here would be answered with the out-of-service Boolean.
constexpr std::uint32_t kServedProperties[] = {kPropertyPresentValue, kPropertyObjectName,
                                               kPropertyUnits,        kPropertyStatusFlags,
                                               kPropertyReliability,  kPropertyOutOfService};

bool Served(std::uint32_t property) {
  for (const std::uint32_t served : kServedProperties)
    if (served == property) return true;
  return false;
}

}  // namespace

DeviceResponder::DeviceResponder(const SimulatorConfig& config)
    : device_instance_(config.device_instance),
      device_object_(config),
      vendor_id_(config.vendor_id),
      present_value_only_(config.present_value_only),
      inputs_(config.inputs) {
  for (const auto& input : inputs_) descriptions_[input.first] = DescriptionOf(config, input.first);
}

std::optional<DeviceResponder::Reply> DeviceResponder::Answer(const std::uint8_t* data, std::size_t size,
                                                              double elapsed_seconds) {
  const Decoded<Message> message = DecodeMessage(data, size);
  if (!message || message->npdu.network_message) return std::nullopt;
  const Decoded<Apdu> apdu = DecodeApdu(message->npdu.apdu, message->npdu.apdu_size);
  if (!apdu) return std::nullopt;
  if (apdu->type == PduType::kConfirmedRequest) {
    if (apdu->service != kServiceReadProperty)
      return Reply{EncodeReject(apdu->invoke_id, kRejectUnrecognizedService), true, apdu->invoke_id};
    const Decoded<PropertyReference> reference = DecodeReadPropertyRequest(apdu->payload, apdu->payload_size);
    return Reply{AnswerReadProperty(apdu.value(), elapsed_seconds), true, apdu->invoke_id,
                 reference && reference->property == kPropertyPresentValue};
  }
  if (apdu->type == PduType::kUnconfirmedRequest && apdu->service == kServiceWhoIs) {
    const Decoded<WhoIsRange> range = DecodeWhoIs(apdu->payload, apdu->payload_size);
    if (range && range->Contains(device_instance_))
      return Reply{EncodeIAm(IAm{device_instance_, 1476, 3, vendor_id_}), false, 0};
  }
  return std::nullopt;
}

Bytes DeviceResponder::AnswerReadProperty(const Apdu& request, double elapsed_seconds) {
  const std::uint8_t invoke_id = request.invoke_id;
  const Decoded<PropertyReference> reference =
      DecodeReadPropertyRequest(request.payload, request.payload_size);
  if (!reference) return EncodeReject(invoke_id, kRejectInvalidTag);
  if (device_object_.Names(reference->object))
    return device_object_.AnswerReadProperty(invoke_id, reference.value(), request.max_apdu_accepted);
  if (reference->object.type != kObjectAnalogInput || inputs_.count(reference->object.instance) == 0)
    return EncodeError(invoke_id, kServiceReadProperty,
                       ErrorInfo{kErrorClassObject, kErrorCodeUnknownObject});
  if (!Served(reference->property) || (present_value_only_ && reference->property != kPropertyPresentValue))
    return EncodeError(invoke_id, kServiceReadProperty,
                       ErrorInfo{kErrorClassProperty, kErrorCodeUnknownProperty});
  if (reference->array_index)
    return EncodeError(invoke_id, kServiceReadProperty,
                       ErrorInfo{kErrorClassProperty, kErrorCodePropertyIsNotAnArray});
  return EncodeReadPropertyAck(invoke_id, reference.value(),
                               ValueOf(reference->object.instance, reference->property, elapsed_seconds));
}

PropertyValue DeviceResponder::ValueOf(std::uint32_t instance, std::uint32_t property,
                                       double elapsed_seconds) {
  const InputDescription& description = descriptions_.at(instance);
  switch (property) {
    case kPropertyPresentValue:
      return PropertyValue::Real(ValueAt(inputs_.at(instance), elapsed_seconds, reads_[instance]++));
    case kPropertyObjectName: return PropertyValue::CharacterString(description.name);
    case kPropertyUnits: return PropertyValue::Enumerated(description.units);
    case kPropertyReliability: return PropertyValue::Enumerated(description.reliability);
    case kPropertyStatusFlags:
      return StatusFlagsValue(
          StatusFlags{false, description.reliability != 0, false, description.out_of_service});
    default: return PropertyValue::Boolean(description.out_of_service);
  }
}

}  // namespace bacnet
