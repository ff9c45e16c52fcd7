#pragma once

#include <json/value.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bao_setting.h"
#include "host_export.h"
#include "orv_controller.h"
#include "rule_value.h"
#include "vdevice_interface.h"

// Declared only: the shared_ptr member and the reference below need no definition, so plug-ins can
// include this header without it.
class HostServices;

// The host's virtual device: reporting, alarm engine and history.
// InitSetting answers nonzero when the host accepted the settings.
class ORV_HOST_API OrvVDevice : public VDeviceInterface {
 public:
  OrvVDevice();
  ~OrvVDevice() override;
  OrvVDevice(const OrvVDevice&) = delete;
  OrvVDevice& operator=(const OrvVDevice&) = delete;

  int DeviceIoControl(int code, const void* in, int in_size, void* out, int out_size, int& returned) override;

  virtual void Reset();
  virtual int InitV(OrvVDevice* parent, unsigned int id, const Json::Value& config);
  virtual int Init(std::weak_ptr<OrvController> controller, unsigned int id, const Json::Value& config);
  virtual int InitSetting(const Json::Value& settings);
  virtual bool IsSupportDevice(const std::string& model) const;
  virtual std::shared_ptr<OrvVDevice> GetChildVDevice(unsigned int) { return {}; }
  virtual std::vector<std::shared_ptr<OrvVDevice>> GetAllChildVDevices() { return {}; }
  virtual int SendSP(int data_type_id, const unsigned char* data, unsigned int length, bool immediate);
  virtual int SendDelayData(int delay);
  virtual int SendDoData(int channel, char value);
  virtual int ReadDi(int channel);
  virtual float ReadAi(int channel);
  virtual float Get_SP_Value(unsigned int id, const std::string& key);

  int CheckThreshold(const std::string& signal_id, const std::string& signal_name, const float& value,
                     int kind);
  int CheckThresholdBool(int level, const std::string& key, const std::string& alarm_id,
                         const std::string& value_text, const std::string& message, bool active,
                         unsigned short kind);
  int CheckAOReport(const std::string& signal_id, float value);
  bool DoBatchCheckThreshold(const std::vector<rule_value>& rules);
  int SaveDeviceHistory(const unsigned char* data, unsigned int length);

  std::int16_t host_status = 0;
  bool data_ready = false;
  bool threshold_result = false;
  boost::posix_time::ptime data_time;
  std::map<std::string, BAOSetting> ao_settings;
  std::map<std::string, int> signal_levels;
  std::map<std::string, float> signal_values;
  std::vector<rule_value> rule_values;

 protected:
  // Dereferences without a check, so services_ must be set before the first call.
  HostServices& services() const { return *services_; }

 private:
  std::shared_ptr<HostServices> services_;
  // Not owned: nothing here keeps the parent alive or notices its end.
  OrvVDevice* parent_ = nullptr;
  // Has to be locked for each use, and the lock gives an empty pointer once the controller is
  // gone.
  std::weak_ptr<OrvController> controller_;
};
