#include "simulator_config.h"

namespace bacnet {

std::map<std::uint32_t, ValueBehaviour> DefaultLoopInputs() {
  std::map<std::uint32_t, ValueBehaviour> inputs;
  for (std::uint32_t k = 0; k < kLoopInputCount; ++k)
    inputs[kFirstLoopInput + kLoopInputStep * k] =
        ValueBehaviour::Sine(20.0f + 5.0f * static_cast<float>(k), 2.0f, 60.0f);
  return inputs;
}

}  // namespace bacnet
