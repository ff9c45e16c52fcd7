#include "host_program/trial/demo_simulator.h"

#include "loop_record_layout.h"

namespace loophost {

bacnet::SimulatorConfig DemoSimulatorConfig() {
  static const char* const kNames[loop_layout::kValueCount] = {
      "Supply temperature", "Return temperature",    "Outdoor temperature", "Room temperature",
      "Boiler temperature", "Hot water temperature", "Valve position"};
  bacnet::SimulatorConfig config;
  config.bind_address = "127.0.0.1";
  config.port = 0;
  config.descriptions.clear();
  for (unsigned k = 0; k < loop_layout::kValueCount; ++k)
    config.descriptions[loop_layout::InputInstance(k)] = bacnet::InputDescription{
        kNames[k], k + 1 < loop_layout::kValueCount ? bacnet::kUnitsDegreesCelsius : bacnet::kUnitsPercent};
  return config;
}

}  // namespace loophost
