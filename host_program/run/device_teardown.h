#pragma once

#include <vector>

#include "host_program/plugins/plugin_library.h"

namespace loophost {

// Destroys every device, several at once: each destruction stops and joins
// the device's thread, which may first finish the exchange under way, so
// one after another the waits would add up. Returns once all are gone.
void DestroyDevices(std::vector<DevicePtr>& devices);

}  // namespace loophost
