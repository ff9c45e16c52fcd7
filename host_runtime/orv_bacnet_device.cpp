#include "orv_bacnet_device.h"

#include "host_services.h"

OrvBacNetDevice::OrvBacNetDevice() : exchange_(services().OpenBacnetExchange(*this)) {}
OrvBacNetDevice::~OrvBacNetDevice() = default;

int OrvBacNetDevice::Init(std::weak_ptr<OrvController> controller, unsigned int id,
                          const Json::Value& config) {
  OrvVDevice::Init(std::move(controller), id, config);
  // The object test comes first because jsoncpp rejects a string key on arrays and scalars. A
  // missing or non-string entry leaves peer_address as it was.
  if (config.isObject() && config["peer_address"].isString())
    peer_address = config["peer_address"].asString();
  return 1;
}

int OrvBacNetDevice::Send_Read_Property_Request_Address(BACnetObjectType object_type, unsigned int instance,
                                                        BACNET_PROPERTY_ID property,
                                                        unsigned int array_index) {
  const ReadPropertyRequest request{object_type, instance, property, array_index};
  return exchange_->SendReadProperty(peer_address, request) ? 1 : 0;
}

int OrvBacNetDevice::Receive() {
  const std::optional<float> value = exchange_->ReceiveValue();
  // On failure received_value keeps its earlier reading, so callers must check the result before
  // using it.
  if (!value) return 0;
  received_value = *value;
  return 1;
}
