#include "simulator_config.h"

#include "loop_record_layout.h"

namespace bacnet {

std::map<std::uint32_t, ValueBehaviour> DefaultLoopInputs() {
  std::map<std::uint32_t, ValueBehaviour> inputs;
  // Levels lie 5 apart: input 0 swings between 18 and 22, input 2 between 28 and 32, once a
  // minute.
  for (unsigned k = 0; k < loop_layout::kValueCount; ++k)
    inputs[loop_layout::InputInstance(k)] =
        ValueBehaviour::Sine(20.0f + 5.0f * static_cast<float>(k), 2.0f, 60.0f);
  return inputs;
}

std::map<std::uint32_t, InputDescription> DefaultLoopDescriptions() {
  static const char* const kNames[] = {"Supply temperature", "Return temperature", "Outdoor temperature",
                                       "Room temperature",   "Boiler temperature", "Hot water temperature",
                                       "Storage temperature"};
  static_assert(sizeof kNames / sizeof kNames[0] == loop_layout::kValueCount, "one name per input");
  std::map<std::uint32_t, InputDescription> descriptions;
  for (unsigned k = 0; k < loop_layout::kValueCount; ++k)
    descriptions[loop_layout::InputInstance(k)] = InputDescription{kNames[k], kUnitsDegreesCelsius};
  return descriptions;
}

// Returns a copy; changing it does not change the configuration.
InputDescription DescriptionOf(const SimulatorConfig& config, std::uint32_t instance) {
  const auto found = config.descriptions.find(instance);
  if (found != config.descriptions.end()) return found->second;
  return InputDescription{"Analog input " + std::to_string(instance)};
}

}  // namespace bacnet
