#include "value_behaviour.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace bacnet {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<float> ParseNumbers(const std::string& text) {
  std::vector<float> numbers;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
    char* end = nullptr;
    errno = 0;
    const float number = std::strtof(item.c_str(), &end);
    if (item.empty() || end != item.c_str() + item.size() || errno != 0 || !std::isfinite(number)) return {};
    numbers.push_back(number);
    if (comma == std::string::npos) return numbers;
    start = comma + 1;
  }
}

}  // namespace

ValueBehaviour ValueBehaviour::Constant(float value) {
  ValueBehaviour behaviour;
  behaviour.base = value;
  return behaviour;
}

ValueBehaviour ValueBehaviour::Ramp(float start, float per_second) {
  ValueBehaviour behaviour;
  behaviour.kind = Kind::kRamp;
  behaviour.base = start;
  behaviour.slope = per_second;
  return behaviour;
}

ValueBehaviour ValueBehaviour::Sine(float offset, float amplitude, float period_seconds) {
  ValueBehaviour behaviour;
  behaviour.kind = Kind::kSine;
  behaviour.base = offset;
  behaviour.amplitude = amplitude;
  behaviour.period_seconds = period_seconds;
  return behaviour;
}

ValueBehaviour ValueBehaviour::Script(std::vector<float> values) {
  ValueBehaviour behaviour;
  behaviour.kind = Kind::kScript;
  behaviour.script = std::move(values);
  return behaviour;
}

float ValueAt(const ValueBehaviour& behaviour, double elapsed_seconds, std::size_t reads_before) {
  switch (behaviour.kind) {
    case ValueBehaviour::Kind::kConstant: return behaviour.base;
    case ValueBehaviour::Kind::kRamp:
      return static_cast<float>(behaviour.base + behaviour.slope * elapsed_seconds);
    case ValueBehaviour::Kind::kSine:
      return static_cast<float>(behaviour.base + behaviour.amplitude * std::sin(2.0 * kPi * elapsed_seconds /
                                                                                behaviour.period_seconds));
    case ValueBehaviour::Kind::kScript:
      if (behaviour.script.empty()) return 0.0f;
      return behaviour.script[reads_before % behaviour.script.size()];
  }
  return 0.0f;
}

Decoded<ValueBehaviour> ParseValueBehaviour(const std::string& text) {
  const std::size_t colon = text.find(':');
  const std::string kind = text.substr(0, colon);
  const std::vector<float> numbers =
      colon == std::string::npos ? std::vector<float>{} : ParseNumbers(text.substr(colon + 1));
  if (kind == "const" && numbers.size() == 1)
    return Decoded<ValueBehaviour>::Ok(ValueBehaviour::Constant(numbers[0]));
  if (kind == "ramp" && numbers.size() == 2)
    return Decoded<ValueBehaviour>::Ok(ValueBehaviour::Ramp(numbers[0], numbers[1]));
  // The period is a divisor in ValueAt, so zero is refused here; Sine itself does not check it.
  if (kind == "sine" && numbers.size() == 3 && numbers[2] > 0)
    return Decoded<ValueBehaviour>::Ok(ValueBehaviour::Sine(numbers[0], numbers[1], numbers[2]));
  if (kind == "script" && !numbers.empty())
    return Decoded<ValueBehaviour>::Ok(ValueBehaviour::Script(numbers));
  return Decoded<ValueBehaviour>::Fail("bad value behaviour \"" + text +
                                       "\" (const:V, ramp:START,PER_S, sine:OFFSET,AMPL,PERIOD_S, "
                                       "script:V1,V2,...)");
}

}  // namespace bacnet
