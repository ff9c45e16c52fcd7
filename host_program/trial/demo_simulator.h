#pragma once

#include "simulator_config.h"

namespace loophost {

// The simulated field device of the demo and of check's trial, on
// 127.0.0.1 at a port the system picks: the loop inputs with their names,
// six temperatures in degrees-Celsius and a valve position in percent, so
// the report names each input and draws an axis per unit.
bacnet::SimulatorConfig DemoSimulatorConfig();

}  // namespace loophost
