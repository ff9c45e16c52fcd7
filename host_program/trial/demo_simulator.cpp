#include "host_program/trial/demo_simulator.h"

#include "host_program/text/record_decoding.h"

namespace loophost {

bacnet::SimulatorConfig DemoSimulatorConfig() {
  static const char* const kNames[kValueCount] = {
      "Supply temperature", "Return temperature", "Outdoor temperature", "Room temperature",
      "Boiler temperature", "Hot water temperature", "Valve position"};
  bacnet::SimulatorConfig config;
  config.bind_address = "127.0.0.1";
  config.port = 0;
  config.descriptions.clear();
  for (unsigned k = 0; k < kValueCount; ++k)
    config.descriptions[InputInstance(k)] = bacnet::InputDescription{
        kNames[k], k + 1 < kValueCount ? bacnet::kUnitsDegreesCelsius : bacnet::kUnitsPercent};
  return config;
}

}  // namespace loophost
