#pragma once

#include <string>

#include "orv_vdevice.h"

// A device the host's services are called for: only its data id and model
// matter to them.
class StandInDevice : public OrvVDevice {
 public:
  StandInDevice(unsigned id, const std::string& model) {
    data_id = id;
    device_type = model;
  }
  bool LoadFromCache(const unsigned char*, int) override { return false; }
  void RoundDone() override {}
};
