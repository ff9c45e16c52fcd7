#include "simulator_config.h"

#include "loop_record_layout.h"

namespace bacnet {

std::map<std::uint32_t, ValueBehaviour> DefaultLoopInputs() {
  std::map<std::uint32_t, ValueBehaviour> inputs;
  for (unsigned k = 0; k < loop_layout::kValueCount; ++k)
    inputs[loop_layout::InputInstance(k)] =
        ValueBehaviour::Sine(20.0f + 5.0f * static_cast<float>(k), 2.0f, 60.0f);
  return inputs;
}

}  // namespace bacnet
