#pragma once

#include "provider.h"

class zelk_loop_t_bProvider : public OrvSocketDeviceProvider {
 public:
  ~zelk_loop_t_bProvider() override;
  // A new zelk_loop_t_b, owned by the caller.
  OrvSocketDevice* create() const override;
};
