#include "device_object.h"

#include <string>

#include "bacnet/codec/apdu.h"
#include "bacnet/codec/character_string.h"
#include "bacnet/codec/read_property.h"
#include "bacnet/codec/tags.h"

namespace bacnet {
namespace {

constexpr std::uint32_t kProtocolVersion = 1;
// Revision 14 brought property-list, which a browser reads first.
constexpr std::uint32_t kProtocolRevision = 14;
// Of that revision: 41 services, 55 object types.
constexpr std::size_t kServiceCount = 41;
constexpr std::size_t kObjectTypeCount = 55;
constexpr std::size_t kServiceBitWhoIs = 34;  // kServiceReadProperty is its own bit
constexpr std::uint32_t kSystemStatusOperational = 0;
constexpr std::uint32_t kNoSegmentation = 3;
constexpr std::uint32_t kMaxApduAccepted = 1476;
constexpr std::uint32_t kApduTimeoutMs = 3000;
constexpr std::uint32_t kApduRetries = 3;
constexpr std::uint32_t kDatabaseRevision = 1;

// Every property answered; property-list lists all but the four it leaves out by definition.
constexpr std::uint32_t kProperties[] = {kPropertyObjectIdentifier,
                                         kPropertyObjectName,
                                         kPropertyObjectType,
                                         kPropertyPropertyList,
                                         kPropertySystemStatus,
                                         kPropertyVendorName,
                                         kPropertyVendorIdentifier,
                                         kPropertyModelName,
                                         kPropertyFirmwareRevision,
                                         kPropertyApplicationSoftwareVersion,
                                         kPropertyProtocolVersion,
                                         kPropertyProtocolRevision,
                                         kPropertyProtocolServicesSupported,
                                         kPropertyProtocolObjectTypesSupported,
                                         kPropertyObjectList,
                                         kPropertyMaxApduLengthAccepted,
                                         kPropertySegmentationSupported,
                                         kPropertyApduTimeout,
                                         kPropertyNumberOfApduRetries,
                                         kPropertyDeviceAddressBinding,
                                         kPropertyDatabaseRevision};

Bytes Text(const std::string& text) {
  Bytes out;
  AppendApplicationCharacterString(out, text);
  return out;
}

Bytes Unsigned(std::uint32_t value) {
  Bytes out;
  AppendApplicationUnsigned(out, value);
  return out;
}

Bytes Enumerated(std::uint32_t value) {
  Bytes out;
  AppendApplicationEnumerated(out, value);
  return out;
}

Bytes Bits(std::size_t count, std::initializer_list<std::size_t> set) {
  std::vector<bool> bits(count, false);
  for (const std::size_t bit : set) bits[bit] = true;
  Bytes out;
  AppendApplicationBitString(out, bits);
  return out;
}

Bytes Error(std::uint8_t invoke_id, std::uint32_t error_class, std::uint32_t error_code) {
  return EncodeError(invoke_id, kServiceReadProperty, ErrorInfo{error_class, error_code});
}

}  // namespace

DeviceObject::DeviceObject(const SimulatorConfig& config)
    : identifier_{kObjectDevice, config.device_instance}, vendor_id_(config.vendor_id) {
  object_list_.push_back(identifier_);
  for (const auto& input : config.inputs) object_list_.push_back(ObjectId{kObjectAnalogInput, input.first});
}

bool DeviceObject::Names(ObjectId object) const {
  return object == identifier_ || object == ObjectId{kObjectDevice, kMaxInstance};
}

Bytes DeviceObject::AnswerReadProperty(std::uint8_t invoke_id, const PropertyReference& reference,
                                       std::size_t max_apdu) const {
  PropertyReference answered = reference;
  answered.object = identifier_;  // the wildcard answered with the instance it stands for
  Bytes reply = ValueOrError(invoke_id, answered);
  if (reply.size() > max_apdu) return EncodeAbort(invoke_id, kAbortSegmentationNotSupported);
  return reply;
}

Bytes DeviceObject::ValueOrError(std::uint8_t invoke_id, const PropertyReference& reference) const {
  if (const std::optional<std::vector<Bytes>> elements = ElementsOf(reference.property)) {
    Bytes encoded;
    if (!reference.array_index) {
      for (const Bytes& element : *elements) encoded.insert(encoded.end(), element.begin(), element.end());
    } else if (*reference.array_index == 0) {
      encoded = Unsigned(static_cast<std::uint32_t>(elements->size()));
    } else if (*reference.array_index <= elements->size()) {
      encoded = (*elements)[*reference.array_index - 1];
    } else {
      return Error(invoke_id, kErrorClassProperty, kErrorCodeInvalidArrayIndex);
    }
    return EncodeReadPropertyAckOfEncoded(invoke_id, reference, encoded);
  }
  const std::optional<Bytes> value = ValueOf(reference.property);
  if (!value) return Error(invoke_id, kErrorClassProperty, kErrorCodeUnknownProperty);
  if (reference.array_index) return Error(invoke_id, kErrorClassProperty, kErrorCodePropertyIsNotAnArray);
  return EncodeReadPropertyAckOfEncoded(invoke_id, reference, *value);
}

std::optional<std::vector<Bytes>> DeviceObject::ElementsOf(std::uint32_t property) const {
  std::vector<Bytes> elements;
  if (property == kPropertyObjectList) {
    for (const ObjectId& object : object_list_) {
      elements.emplace_back();
      AppendApplicationObjectId(elements.back(), object);
    }
    return elements;
  }
  if (property == kPropertyPropertyList) {
    for (const std::uint32_t listed : kProperties)
      if (listed != kPropertyObjectIdentifier && listed != kPropertyObjectName &&
          listed != kPropertyObjectType && listed != kPropertyPropertyList)
        elements.push_back(Enumerated(listed));
    return elements;
  }
  return std::nullopt;
}

std::optional<Bytes> DeviceObject::ValueOf(std::uint32_t property) const {
  switch (property) {
    case kPropertyObjectIdentifier: {
      Bytes out;
      AppendApplicationObjectId(out, identifier_);
      return out;
    }
    case kPropertyObjectName: return Text("bacnet_sim " + std::to_string(identifier_.instance));
    case kPropertyObjectType: return Enumerated(kObjectDevice);
    case kPropertySystemStatus: return Enumerated(kSystemStatusOperational);
    case kPropertyVendorName: return Text("zelk");
    case kPropertyVendorIdentifier: return Unsigned(vendor_id_);
    case kPropertyModelName: return Text("bacnet_sim");
    case kPropertyFirmwareRevision:
    case kPropertyApplicationSoftwareVersion: return Text(ZELK_VERSION);
    case kPropertyProtocolVersion: return Unsigned(kProtocolVersion);
    case kPropertyProtocolRevision: return Unsigned(kProtocolRevision);
    case kPropertyProtocolServicesSupported:
      return Bits(kServiceCount, {kServiceReadProperty, kServiceBitWhoIs});
    case kPropertyProtocolObjectTypesSupported:
      return Bits(kObjectTypeCount, {kObjectAnalogInput, kObjectDevice});
    case kPropertyMaxApduLengthAccepted: return Unsigned(kMaxApduAccepted);
    case kPropertySegmentationSupported: return Enumerated(kNoSegmentation);
    case kPropertyApduTimeout: return Unsigned(kApduTimeoutMs);
    case kPropertyNumberOfApduRetries: return Unsigned(kApduRetries);
    case kPropertyDeviceAddressBinding: return Bytes{};  // an empty list: it binds to no device
    case kPropertyDatabaseRevision: return Unsigned(kDatabaseRevision);
    default: return std::nullopt;
  }
}

}  // namespace bacnet
