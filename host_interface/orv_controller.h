#pragma once

#include "host_export.h"

// The host's device controller; devices only keep a weak reference to it.
class ORV_HOST_API OrvController {
 public:
  virtual ~OrvController();
};
