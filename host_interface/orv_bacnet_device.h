#pragma once

#include <boost/thread/mutex.hpp>
#include <memory>
#include <string>

#include "bacnet_types.h"
#include "host_export.h"
#include "orv_socket_device.h"

class BacnetExchange;

// The host's BACnet device: one ReadProperty exchange at a time with the peer.
class ORV_HOST_API OrvBacNetDevice : public OrvSocketDevice {
 public:
  OrvBacNetDevice();
  ~OrvBacNetDevice() override;

  // Takes "peer_address" ("host:port") from the device configuration when given.
  int Init(std::weak_ptr<OrvController> controller, unsigned int id, const Json::Value& config) override;

  // Nonzero when the request went out.
  int Send_Read_Property_Request_Address(BACnetObjectType object_type, unsigned int instance,
                                         BACNET_PROPERTY_ID property, unsigned int array_index);
  // Nonzero when a reply to the last request came; its value is in received_value.
  int Receive();

  float received_value = 0.0f;
  std::string peer_address;
  boost::mutex exchange_mutex;  // one exchange at a time: the request and reply fields above

 private:
  std::unique_ptr<BacnetExchange> exchange_;
};
