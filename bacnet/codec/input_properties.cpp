#include "bacnet/codec/input_properties.h"

#include "bacnet/codec/engineering_units.h"
#include "bacnet/codec/reliability_names.h"

namespace bacnet {
namespace {

constexpr std::size_t kStatusFlagCount = 4;

// Fails unless the value is of that type; `what` names the property.
template <typename T>
bool WrongType(const PropertyValue& value, ApplicationTag expected, const char* what, Decoded<T>& failure) {
  if (value.tag == expected) return false;
  failure = Decoded<T>::Fail(std::string(what) + " is of type " + DescribeType(value.tag) + ", expected " +
                             DescribeType(expected));
  return true;
}

Decoded<std::uint32_t> Enumeration(const PropertyValue& value, const char* what, std::uint32_t largest) {
  Decoded<std::uint32_t> failure = Decoded<std::uint32_t>::Fail("");
  if (WrongType(value, ApplicationTag::kEnumerated, what, failure)) return failure;
  // Enumerated values are read from at most four octets, so they fit.
  const auto number = static_cast<std::uint32_t>(value.number);
  if (number > largest)
    return Decoded<std::uint32_t>::Fail(std::string(what) + " " + std::to_string(number) +
                                        " is outside the enumeration (0 to " + std::to_string(largest) + ")");
  return Decoded<std::uint32_t>::Ok(number);
}

}  // namespace

PropertyValue StatusFlagsValue(const StatusFlags& flags) {
  return PropertyValue::BitString({flags.in_alarm, flags.fault, flags.overridden, flags.out_of_service});
}

Decoded<std::string> ObjectNameOf(const PropertyValue& value) {
  Decoded<std::string> failure = Decoded<std::string>::Fail("");
  if (WrongType(value, ApplicationTag::kCharacterString, "object-name", failure)) return failure;
  if (value.text.empty()) return Decoded<std::string>::Fail("object-name is empty");
  return Decoded<std::string>::Ok(value.text);
}

Decoded<std::uint32_t> UnitsOf(const PropertyValue& value) {
  return Enumeration(value, "units", kLargestUnits);
}

Decoded<StatusFlags> StatusFlagsOf(const PropertyValue& value) {
  Decoded<StatusFlags> failure = Decoded<StatusFlags>::Fail("");
  if (WrongType(value, ApplicationTag::kBitString, "status-flags", failure)) return failure;
  if (value.bits.size() != kStatusFlagCount)
    return Decoded<StatusFlags>::Fail("status-flags of " + std::to_string(value.bits.size()) +
                                      " bits, not 4");
  return Decoded<StatusFlags>::Ok(StatusFlags{value.bits[0], value.bits[1], value.bits[2], value.bits[3]});
}

Decoded<std::uint32_t> ReliabilityOf(const PropertyValue& value) {
  return Enumeration(value, "reliability", kLargestReliability);
}

Decoded<bool> OutOfServiceOf(const PropertyValue& value) {
  Decoded<bool> failure = Decoded<bool>::Fail("");
  if (WrongType(value, ApplicationTag::kBoolean, "out-of-service", failure)) return failure;
  // Booleans are kept in `number` as 0 or 1.
  return Decoded<bool>::Ok(value.number != 0.0);
}

}  // namespace bacnet
