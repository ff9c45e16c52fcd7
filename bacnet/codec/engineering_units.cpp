/*
 * Translates engineering unit numbers to their names and back. Both directions search the same
 * table, so a unit added or renamed there changes in both at once and the two cannot disagree. The
 * table is constant and the functions keep no state, so calls may come in any order.
 */
#include "bacnet/codec/engineering_units.h"

#include "bacnet/codec/name_table.h"

namespace bacnet {
namespace {

// Each entry pairs the number used on the wire with its name. The numbers run from 0 to 234
// without a gap, and each number and name appears once, which keeps both directions unambiguous.
// Keep it so when adding entries; the array takes its size from the list, so there is no count to
// update. Numbers are protocol values and must not be reassigned to tidy the order. Zero is a real
// unit, square-meters, while the absence of a unit is 95, "no-units", so a zeroed variable does
// not mean "none". The currencies follow 104 + n: currency1 is 105 and currency10 is 114.
const NumberName kUnits[] = {
    {0, "square-meters"}, {1, "square-feet"}, {2, "milliamperes"}, {3, "amperes"}, {4, "ohms"},
    {5, "volts"}, {6, "kilovolts"}, {7, "megavolts"}, {8, "volt-amperes"},
    {9, "kilovolt-amperes"}, {10, "megavolt-amperes"}, {11, "volt-amperes-reactive"},
    {12, "kilovolt-amperes-reactive"}, {13, "megavolt-amperes-reactive"}, {14, "degrees-phase"},
    {15, "power-factor"}, {16, "joules"}, {17, "kilojoules"}, {18, "watt-hours"},
    {19, "kilowatt-hours"}, {20, "btus"}, {21, "therms"}, {22, "ton-hours"},
    {23, "joules-per-kilogram-dry-air"}, {24, "btus-per-pound-dry-air"}, {25, "cycles-per-hour"},
    {26, "cycles-per-minute"}, {27, "hertz"}, {28, "grams-of-water-per-kilogram-dry-air"},
    {29, "percent-relative-humidity"}, {30, "millimeters"}, {31, "meters"}, {32, "inches"},
    {33, "feet"}, {34, "watts-per-square-foot"}, {35, "watts-per-square-meter"}, {36, "lumens"},
    {37, "luxes"}, {38, "foot-candles"}, {39, "kilograms"}, {40, "pounds-mass"}, {41, "tons"},
    {42, "kilograms-per-second"}, {43, "kilograms-per-minute"}, {44, "kilograms-per-hour"},
    {45, "pounds-mass-per-minute"}, {46, "pounds-mass-per-hour"}, {47, "watts"},
    {48, "kilowatts"}, {49, "megawatts"}, {50, "btus-per-hour"}, {51, "horsepower"},
    {52, "tons-refrigeration"}, {53, "pascals"}, {54, "kilopascals"}, {55, "bars"},
    {56, "pounds-force-per-square-inch"}, {57, "centimeters-of-water"}, {58, "inches-of-water"},
    {59, "millimeters-of-mercury"}, {60, "centimeters-of-mercury"}, {61, "inches-of-mercury"},
    {62, "degrees-Celsius"}, {63, "degrees-Kelvin"}, {64, "degrees-Fahrenheit"},
    {65, "degree-days-Celsius"}, {66, "degree-days-Fahrenheit"}, {67, "years"}, {68, "months"},
    {69, "weeks"}, {70, "days"}, {71, "hours"}, {72, "minutes"}, {73, "seconds"},
    {74, "meters-per-second"}, {75, "kilometers-per-hour"}, {76, "feet-per-second"},
    {77, "feet-per-minute"}, {78, "miles-per-hour"}, {79, "cubic-feet"}, {80, "cubic-meters"},
    {81, "imperial-gallons"}, {82, "liters"}, {83, "us-gallons"}, {84, "cubic-feet-per-minute"},
    {85, "cubic-meters-per-second"}, {86, "imperial-gallons-per-minute"},
    {87, "liters-per-second"}, {88, "liters-per-minute"}, {89, "us-gallons-per-minute"},
    {90, "degrees-angular"}, {91, "degrees-Celsius-per-hour"}, {92, "degrees-Celsius-per-minute"},
    {93, "degrees-Fahrenheit-per-hour"}, {94, "degrees-Fahrenheit-per-minute"}, {95, "no-units"},
    {96, "parts-per-million"}, {97, "parts-per-billion"}, {98, "percent"},
    {99, "percent-per-second"}, {100, "per-minute"}, {101, "per-second"},
    {102, "psi-per-degree-Fahrenheit"}, {103, "radians"}, {104, "revolutions-per-minute"},
    {105, "currency1"}, {106, "currency2"}, {107, "currency3"}, {108, "currency4"},
    {109, "currency5"}, {110, "currency6"}, {111, "currency7"}, {112, "currency8"},
    {113, "currency9"}, {114, "currency10"}, {115, "square-inches"}, {116, "square-centimeters"},
    {117, "btus-per-pound"}, {118, "centimeters"}, {119, "pounds-mass-per-second"},
    {120, "delta-degrees-Fahrenheit"}, {121, "delta-degrees-Kelvin"}, {122, "kilohms"},
    {123, "megohms"}, {124, "millivolts"}, {125, "kilojoules-per-kilogram"}, {126, "megajoules"},
    {127, "joules-per-degree-Kelvin"}, {128, "joules-per-kilogram-degree-Kelvin"},
    {129, "kilohertz"}, {130, "megahertz"}, {131, "per-hour"}, {132, "milliwatts"},
    {133, "hectopascals"}, {134, "millibars"}, {135, "cubic-meters-per-hour"},
    {136, "liters-per-hour"}, {137, "kilowatt-hours-per-square-meter"},
    {138, "kilowatt-hours-per-square-foot"}, {139, "megajoules-per-square-meter"},
    {140, "megajoules-per-square-foot"}, {141, "watts-per-square-meter-degree-kelvin"},
    {142, "cubic-feet-per-second"}, {143, "percent-obscuration-per-foot"},
    {144, "percent-obscuration-per-meter"}, {145, "milliohms"}, {146, "megawatt-hours"},
    {147, "kilo-btus"}, {148, "mega-btus"}, {149, "kilojoules-per-kilogram-dry-air"},
    {150, "megajoules-per-kilogram-dry-air"}, {151, "kilojoules-per-degree-Kelvin"},
    {152, "megajoules-per-degree-Kelvin"}, {153, "newton"}, {154, "grams-per-second"},
    {155, "grams-per-minute"}, {156, "tons-per-hour"}, {157, "kilo-btus-per-hour"},
    {158, "hundredths-seconds"}, {159, "milliseconds"}, {160, "newton-meters"},
    {161, "millimeters-per-second"}, {162, "millimeters-per-minute"}, {163, "meters-per-minute"},
    {164, "meters-per-hour"}, {165, "cubic-meters-per-minute"},
    {166, "meters-per-second-per-second"}, {167, "amperes-per-meter"},
    {168, "amperes-per-square-meter"}, {169, "ampere-square-meters"}, {170, "farads"},
    {171, "henrys"}, {172, "ohm-meters"}, {173, "siemens"}, {174, "siemens-per-meter"},
    {175, "teslas"}, {176, "volts-per-degree-Kelvin"}, {177, "volts-per-meter"}, {178, "webers"},
    {179, "candelas"}, {180, "candelas-per-square-meter"}, {181, "degrees-Kelvin-per-hour"},
    {182, "degrees-Kelvin-per-minute"}, {183, "joule-seconds"}, {184, "square-meters-per-newton"},
    {185, "kilograms-per-cubic-meter"}, {186, "newton-seconds"}, {187, "newtons-per-meter"},
    {188, "watts-per-meter-per-degree-Kelvin"}, {189, "micro-siemens"},
    {190, "cubic-feet-per-hour"}, {191, "us-gallons-per-hour"}, {192, "kilometers"},
    {193, "micrometers"}, {194, "grams"}, {195, "milligrams"}, {196, "milliliters"},
    {197, "milliliters-per-second"}, {198, "decibels"}, {199, "decibels-millivolt"},
    {200, "decibels-volt"}, {201, "millisiemens"}, {202, "watt-hours-reactive"},
    {203, "kilowatt-hours-reactive"}, {204, "megawatt-hours-reactive"},
    {205, "millimeters-of-water"}, {206, "per-mille"}, {207, "grams-per-gram"},
    {208, "kilograms-per-kilogram"}, {209, "grams-per-kilogram"}, {210, "milligrams-per-gram"},
    {211, "milligrams-per-kilogram"}, {212, "grams-per-milliliter"}, {213, "grams-per-liter"},
    {214, "milligrams-per-liter"}, {215, "micrograms-per-liter"}, {216, "grams-per-cubic-meter"},
    {217, "milligrams-per-cubic-meter"}, {218, "micrograms-per-cubic-meter"},
    {219, "nanograms-per-cubic-meter"}, {220, "grams-per-cubic-centimeter"},
    {221, "becquerels"}, {222, "kilobecquerels"}, {223, "megabecquerels"}, {224, "gray"},
    {225, "milligray"}, {226, "microgray"}, {227, "sieverts"}, {228, "millisieverts"},
    {229, "microsieverts"}, {230, "microsieverts-per-hour"}, {231, "decibels-a"},
    {232, "nephelometric-turbidity-unit"}, {233, "pH"}, {234, "grams-per-square-meter"},
};

}  // namespace

// Takes the full 32-bit number, since a device may send one beyond the table: 62 is found as
// "degrees-Celsius", while 235 and above have no entry and depend on how NameOrNumber treats a
// missing number.
std::string UnitsName(std::uint32_t units) { return NameOrNumber(kUnits, units); }

// The result is optional because a name may match no entry, and 0 cannot stand for that as it is
// the number of "square-meters". Test has_value() and not the number itself. The name should be
// spelled as in the table, where capitals and plurals vary: "degrees-Celsius" has a capital,
// "watts-per-square-meter-degree-kelvin" has none, and "newton" is singular.
std::optional<std::uint32_t> UnitsByName(const std::string& name) {
  return NumberOfName(kUnits, name);
}

}  // namespace bacnet
