#pragma once

#include <stdexcept>
#include <string>

#include "host_export.h"

// Root of the host's device chain. The order of the virtual operations below
// and in the derived host classes is the slot order every plug-in relies on.
class ORV_HOST_API VDeviceInterface {
 public:
  virtual float Get_Value(unsigned int, const std::string&) const { throw std::out_of_range("数据未就绪"); }
  virtual bool LoadFromCache(const std::string& cached) {
    return LoadFromCache(reinterpret_cast<const unsigned char*>(cached.data()),
                         static_cast<int>(cached.size()));
  }
  virtual bool LoadFromCache(const unsigned char* bytes, int count) = 0;
  virtual unsigned int DataId() const { return data_id; }
  virtual const std::string& DeviceType() const { return device_type; }
  virtual int DeviceIoControl(int code, const void* in, int in_size, void* out, int out_size,
                              int& returned) = 0;
  virtual void RoundDone() = 0;
  virtual bool UseControllerDb() { return use_controller_db; }
  virtual ~VDeviceInterface();

  unsigned int data_id = 0;
  std::string device_type;
  bool use_controller_db = false;
};
