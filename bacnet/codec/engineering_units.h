#pragma once

#include <cstdint>
#include <optional>
#include <string>

// BACnetEngineeringUnits (ASHRAE 135 clause 21), the names as the standard
// spells them ("degrees-Celsius").
namespace bacnet {

constexpr std::uint32_t kUnitsDegreesCelsius = 62;
constexpr std::uint32_t kUnitsNoUnits = 95;
constexpr std::uint32_t kUnitsPercent = 98;
// The enumeration's range: 0 to 255 and 47808 to 49999 are the standard's,
// the rest up to 65535 the vendors'.
constexpr std::uint32_t kLargestUnits = 65535;

// The name, or the number for a unit the table does not name (a vendor's).
std::string UnitsName(std::uint32_t units);
// The number of a unit's name; nothing for a name the table lacks.
std::optional<std::uint32_t> UnitsByName(const std::string& name);

// How a unit is shown: its symbol ("°C") and the quantity it measures, named
// as Home Assistant's sensor device classes ("temperature"; null where no
// class fits, as for a plain percent).
struct UnitDisplay {
  const char* symbol;
  const char* quantity;
};
// Nothing for a unit without a symbol of its own (no-units, a vendor's).
std::optional<UnitDisplay> UnitDisplayOf(std::uint32_t units);
// The same for a unit as a stored label gives it: by its number, or else
// by its name (labels stored before the number was).
std::optional<UnitDisplay> LabelUnitDisplay(std::optional<std::uint32_t> units, const std::string& name);

// A unit as a person reads it: its symbol ("°C"), or its name where it has
// none ("no-units", or the number of a vendor's).
std::string UnitsText(std::uint32_t units);
// The same for a label's unit: by its number, or else by its name, shown as
// given where the table lacks it.
std::string LabelUnitsText(std::optional<std::uint32_t> units, const std::string& name);

}  // namespace bacnet
