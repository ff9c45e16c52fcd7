#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bacnet/codec/decoded.h"

namespace bacnet {

// How one simulated input's present value moves.
struct ValueBehaviour {
  enum class Kind { kConstant, kRamp, kSine, kScript };
  Kind kind = Kind::kConstant;
  float base = 0.0f;             // the constant, the ramp's start, the sine's offset
  float slope = 0.0f;            // ramp: change per second
  float amplitude = 0.0f;        // sine
  float period_seconds = 60.0f;  // sine
  std::vector<float> script;     // one value per read, repeating from the start

  static ValueBehaviour Constant(float value);
  static ValueBehaviour Ramp(float start, float per_second);
  static ValueBehaviour Sine(float offset, float amplitude, float period_seconds);
  static ValueBehaviour Script(std::vector<float> values);
};

// The value of the read that follows `reads_before` earlier reads, at
// `elapsed_seconds` after the device was made.
float ValueAt(const ValueBehaviour& behaviour, double elapsed_seconds, std::size_t reads_before);

// "const:V", "ramp:START,PER_SECOND", "sine:OFFSET,AMPLITUDE,PERIOD_S" or "script:V1,V2,...".
Decoded<ValueBehaviour> ParseValueBehaviour(const std::string& text);

}  // namespace bacnet
