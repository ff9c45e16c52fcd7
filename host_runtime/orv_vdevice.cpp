#include "orv_vdevice.h"

#include "host_services.h"

VDeviceInterface::~VDeviceInterface() = default;
OrvController::~OrvController() = default;

// Shares ownership, so the services stay alive as long as this device, even if the host installs
// others meanwhile.
OrvVDevice::OrvVDevice() : services_(InstalledHostServices()) {}
OrvVDevice::~OrvVDevice() = default;

int OrvVDevice::DeviceIoControl(int, const void*, int, void*, int, int& returned) {
  // Tells the caller that no output bytes were written, even if it never set the variable itself.
  returned = 0;
  return 0;
}

void OrvVDevice::Reset() { services_->Reset(*this); }

// Sets the parent and leaves controller_ alone, while Init does the reverse; both overwrite
// data_id and ignore the JSON.
int OrvVDevice::InitV(OrvVDevice* parent, unsigned int id, const Json::Value&) {
  parent_ = parent;
  data_id = id;
  return 1;
}

int OrvVDevice::Init(std::weak_ptr<OrvController> controller, unsigned int id, const Json::Value&) {
  controller_ = std::move(controller);
  data_id = id;
  return 1;
}

int OrvVDevice::InitSetting(const Json::Value& settings) { return services_->InitSetting(*this, settings); }

bool OrvVDevice::IsSupportDevice(const std::string& model) const { return model == device_type; }

int OrvVDevice::SendSP(int data_type_id, const unsigned char* data, unsigned int length, bool immediate) {
  services_->SendSP(*this, data_type_id, data, length, immediate);
  return 1;
}

int OrvVDevice::SendDelayData(int) { return 0; }
int OrvVDevice::SendDoData(int, char) { return 0; }
int OrvVDevice::ReadDi(int) { return 0; }
float OrvVDevice::ReadAi(int) { return 0.0f; }
float OrvVDevice::Get_SP_Value(unsigned int, const std::string&) { return 0.0f; }

int OrvVDevice::CheckThreshold(const std::string& signal_id, const std::string& signal_name,
                               const float& value, int kind) {
  services_->CheckThreshold(*this, signal_id, signal_name, value, kind);
  return 1;
}

int OrvVDevice::CheckThresholdBool(int level, const std::string& key, const std::string& alarm_id,
                                   const std::string& value_text, const std::string& message, bool active,
                                   unsigned short kind) {
  services_->CheckThresholdBool(*this, level, key, alarm_id, value_text, message, active, kind);
  return 1;
}

int OrvVDevice::CheckAOReport(const std::string& signal_id, float value) {
  services_->CheckAOReport(*this, signal_id, value);
  return 1;
}

bool OrvVDevice::DoBatchCheckThreshold(const std::vector<rule_value>& rules) {
  return services_->DoBatchCheckThreshold(*this, rules);
}

int OrvVDevice::SaveDeviceHistory(const unsigned char* data, unsigned int length) {
  services_->SaveDeviceHistory(*this, data, length);
  return 1;
}
