#pragma once

#include <json/value.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bacnet_types.h"
#include "host_export.h"
#include "rule_value.h"

class OrvVDevice;

struct ReadPropertyRequest {
  BACnetObjectType object_type;
  std::uint32_t object_instance;
  BACNET_PROPERTY_ID property;
  std::uint32_t array_index;
};

// One device's BACnet ReadProperty exchange with its peer. Used by one
// thread at a time (the device's exchange_mutex is held around each use).
class ORV_HOST_API BacnetExchange {
 public:
  virtual ~BacnetExchange();
  // False when the request could not be sent.
  virtual bool SendReadProperty(const std::string& peer_address, const ReadPropertyRequest& request) = 0;
  // The value of the reply to the last request, or nothing when no usable reply came.
  virtual std::optional<float> ReceiveValue() = 0;
};

// What a host program plugs into the host runtime: where reports, alarms and
// history go, and how BACnet is spoken. Every operation defaults to doing
// nothing (and an exchange that never sends), so an implementation overrides
// only what it handles. Calls arrive on device threads, concurrently.
class ORV_HOST_API HostServices {
 public:
  virtual ~HostServices();

  // For the device being constructed; it is fully built before the first request.
  virtual std::unique_ptr<BacnetExchange> OpenBacnetExchange(const OrvVDevice& device);

  virtual void SendSP(const OrvVDevice& device, int data_type_id, const unsigned char* data,
                      unsigned int length, bool immediate);
  virtual void Reset(const OrvVDevice& device);
  virtual int InitSetting(const OrvVDevice& device, const Json::Value& settings);
  virtual void CheckThreshold(const OrvVDevice& device, const std::string& signal_id,
                              const std::string& signal_name, float value, int kind);
  virtual void CheckThresholdBool(const OrvVDevice& device, int level, const std::string& key,
                                  const std::string& alarm_id, const std::string& value_text,
                                  const std::string& message, bool active, unsigned short kind);
  virtual void CheckAOReport(const OrvVDevice& device, const std::string& signal_id, float value);
  virtual bool DoBatchCheckThreshold(const OrvVDevice& device, const std::vector<rule_value>& rules);
  virtual void SaveDeviceHistory(const OrvVDevice& device, const unsigned char* data, unsigned int length);
};

// Devices constructed afterwards use these services for their whole life;
// devices already built keep the ones they were built with. Passing null
// installs the do-nothing services.
ORV_HOST_API void InstallHostServices(std::shared_ptr<HostServices> services);
ORV_HOST_API std::shared_ptr<HostServices> InstalledHostServices();
